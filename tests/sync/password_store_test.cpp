// The engine's password store where no keyring can be reached: the settings file records each
// password's place, a password kept in the keyring is never replaced by an empty one, and the
// message of a run that cannot have it says where it is and what to do. (With a keyring:
// tests/e2e/test_passwords.py and tests/ui/password_store_test.cpp.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/vyn_inifile.h"
#include "sync/keyring.h"
#include "sync/password_store.h"
#include "tests/support/temp_folder.h"

namespace adrelon::sync {
namespace {

// Sets an environment variable (nullptr: unsets it) until the object goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class NoBusPasswordStoreTest : public ::testing::Test {
protected:
    SettingsFile File() const { return SettingsFile(temp_.Path() + "Adrelon.ini", temp_.Path()); }
    std::string Text() const { return common::LoadFileToString(File().FileName()); }

    adrelon::testing::TempFolder temp_{"adrelon-passwords-test-"};
    ScopedEnv address_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", temp_.Path().c_str()}; // holds no "bus"
};

TEST(SessionBusTest, OnlyAnAddressThatMayAnswerCounts) {
    adrelon::testing::TempFolder temp("adrelon-bus-test-");
    const std::string missing = "unix:path=" + temp.Path() + "no-bus";
    const struct {
        const char* address;
        bool present;
    } cases[] = {
        {nullptr, false}, // no address, and the runtime folder has no "bus"
        {missing.c_str(), false},
        {"disabled:", false},
        {"unix:abstract=/tmp/dbus-x", true},
        {"tcp:host=127.0.0.1,port=1", true},
    };
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp.Path().c_str());
    for (const auto& c : cases) {
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
        EXPECT_EQ(SessionBusPresent(), c.present) << (c.address ? c.address : "(none)");
    }
}

TEST_F(NoBusPasswordStoreTest, PasswordsGoToTheFileEncodedAndEmptyOnesNowhere) {
    const PasswordStore store(File());
    EXPECT_EQ(store.Keyring(), KeyringState::Absent);
    EXPECT_EQ(store.PlaceOf(PasswordKind::Server), PasswordPlace::None);
    EXPECT_EQ(store.Save(PasswordKind::Server, "Gehe1m;}"), PasswordPlace::SettingsFile);
    EXPECT_EQ(store.Save(PasswordKind::Database, "Erp-Pw"), PasswordPlace::SettingsFile);
    EXPECT_EQ(Text().find("Gehe1m"), std::string::npos) << "never in clear";
    AdrelonSettings settings = File().Load();
    store.Resolve(settings);
    EXPECT_EQ(settings.Connection.Password, "Gehe1m;}");
    EXPECT_EQ(settings.Database.Password, "Erp-Pw");
    EXPECT_EQ(store.Save(PasswordKind::Database, ""), PasswordPlace::None);
    EXPECT_EQ(store.PlaceOf(PasswordKind::Database), PasswordPlace::None);
    EXPECT_EQ(store.Load(PasswordKind::Database), "");
}

TEST_F(NoBusPasswordStoreTest, APasswordInAnUnreachableKeyringStopsTheRunWithTheWayOut) {
    const PasswordStore store(File());
    store.Save(PasswordKind::Database, "Erp-Pw");
    File().MarkPasswordInKeyring(PasswordKind::Server);
    EXPECT_EQ(store.PlaceOf(PasswordKind::Server), PasswordPlace::Keyring);
    const common::TVynIniFile ini(File().FileName());
    EXPECT_EQ(ini.ReadString("Connection", "PasswordInKeyring", ""), "1");
    EXPECT_EQ(ini.ReadString("Connection", "Password", "?"), "") << "no copy in the file";
    // Saving the window's keys leaves the passwords' places alone.
    AdrelonSettings settings = File().Load();
    File().Save(settings, PasswordKeys::Keep);
    EXPECT_EQ(store.PlaceOf(PasswordKind::Server), PasswordPlace::Keyring);
    EXPECT_EQ(store.Load(PasswordKind::Database), "Erp-Pw");

    settings.Connection.Password = "stale";
    try {
        store.Resolve(settings);
        FAIL() << "a run went ahead without its password";
    } catch (const PasswordUnavailable& e) {
        const std::string message = e.what();
        for (const std::string& part : std::vector<std::string>{"server password", "keyring", "no session bus",
                                                                "--set-password server --in-file", File().FileName()})
            EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
    }
    EXPECT_EQ(settings.Connection.Password, "stale") << "nothing filled in";

    // The way out for a service: the file again, the mark gone.
    EXPECT_EQ(store.Save(PasswordKind::Server, "Gehe1m;}", PasswordTarget::SettingsFile), PasswordPlace::SettingsFile);
    store.Resolve(settings);
    EXPECT_EQ(settings.Connection.Password, "Gehe1m;}");
}

TEST_F(NoBusPasswordStoreTest, AStoredPasswordThatCannotBeDecodedIsNoEmptyOne) {
    const PasswordStore store(File());
    store.Save(PasswordKind::Server, "Gehe1m;}");
    ASSERT_EQ(::unlink((temp_.Path() + "Adrelon.key").c_str()), 0);
    EXPECT_THROW(store.Load(PasswordKind::Server), PasswordUnavailable);
    EXPECT_EQ(store.Load(PasswordKind::Database), "") << "one never stored is empty";
}

} // namespace
} // namespace adrelon::sync
