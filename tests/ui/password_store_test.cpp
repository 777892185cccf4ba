// The desktop program and adrelon-sync share their passwords: on a private session bus with
// gnome-keyring, what one stores the other reads (erpsim and gwsim refuse a wrong password, so
// a run that logs in read the right one); a field the user did not touch stores nothing; a
// keyring that cannot be read keeps the synchronisation off. Without a session bus the
// passwords are encoded in the settings file and the answers come at once.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <memory>

#include "app/password_store.h"
#include "app/program.h"
#include "app/sync_controller.h"
#include "app/vyn_main.h"
#include "app/vyn_status.h"
#include "common/files.h"
#include "sync/keyring.h"
#include "sync/settings.h"
#include "tests/support/erpsim.h"
#include "tests/support/gwsim.h"
#include "tests/support/keyring_session.h"
#include "tests/support/process.h"
#include "tests/ui/program_fixture.h"
#include "tests/ui/simulators.h"
#include "tests/ui/user_environment.h"

namespace adrelon::uitest {
namespace {

using adrelon::sync::PasswordKind;
using adrelon::sync::PasswordPlace;

constexpr const char* kNewErpPassword = "Erp-Neu;}2";

class SharedPasswordsTest : public ::testing::Test {
protected:
    // One bus and keyring for the whole suite: the process keeps its first connection to a
    // session bus. Each test has a settings file of its own, so items of one are not another's.
    static void SetUpTestSuite() {
        if (!adrelon::testing::KeyringSession::Missing().empty()) return;
        keyring_ = std::make_unique<adrelon::testing::KeyringSession>();
        erp_ = std::make_unique<adrelon::testing::ErpSim>();
        erp_->Init();
        erp_->Generate(3, 1);
        adrelon::testing::ErpSimLogin login;
        login.password = kNewErpPassword;
        erp_->Start(login);
    }
    static void TearDownTestSuite() {
        erp_.reset();
        keyring_.reset();
    }

    void SetUp() override {
        if (const std::string missing = adrelon::testing::KeyringSession::Missing(); !missing.empty())
            GTEST_SKIP() << missing;
        gw_ = std::make_unique<adrelon::testing::GwSim>(
            adrelon::testing::GwSimOptions{false, {"--user", std::string(kSimUser) + ":" + kSimPassword}});
        settingsFile_ = adrelon::common::IniFileName("Adrelon");
        // Every setting but the passwords, which go where the password store puts them.
        File().Save(SimulatorSettings(*erp_, *gw_, kSimUser, kSimPassword), adrelon::sync::PasswordKeys::Keep);
    }
    void TearDown() override {
        if (program_) program_->Jobs().CancelAll();
        program_.reset();
        gw_.reset();
    }

    adrelon::sync::SettingsFile File() const { return {settingsFile_, adrelon::common::FolderOf(settingsFile_)}; }
    std::optional<std::string> InKeyring(PasswordKind kind) const {
        return adrelon::sync::Keyring(settingsFile_).Read(kind);
    }

    // adrelon-sync on the same settings file; the password goes on standard input.
    adrelon::testing::ProcessResult Cli(const std::vector<std::string>& args, const std::string& input = {}) const {
        std::vector<std::string> argv{ADRELON_SYNC, "--settings", settingsFile_};
        argv.insert(argv.end(), args.begin(), args.end());
        return adrelon::testing::RunProcess(argv, 120, input);
    }
    void SetPassword(const char* kind, const std::string& password) const {
        const auto result = Cli({"--set-password", kind}, password + "\n");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ASSERT_NE(result.out.find("keyring"), std::string::npos) << result.out;
    }

    void Create() {
        adrelon::app::ProgramOptions options;
        options.CatchTermination = false;
        options.Messages = [](const std::string&, const std::string&, adrelon::ui::MessageKind) {};
        program_ = std::make_unique<adrelon::app::Program>(options);
        main_ = &program_->MainForm();
        program_->Start();
    }
    // "Aktiv" in the tray menu, as a click sets it.
    void SetActive(bool active) {
        main_->dxBBActive->setChecked(active);
        program_->ApplyActive();
    }
    adrelon::app::SyncController& Controller() { return program_->Controller(); }
    adrelon::app::SettingsContent& W() { return main_->Content(); }

    // Serves the program until done holds (at most a minute).
    bool DriveUntil(const std::function<bool()>& done) { return WaitUntil(done, 60000); }
    // Creates the main form and waits until its passwords are read from the keyring.
    void CreateAndLoad() {
        Create();
        QSignalSpy loaded(&W(), &adrelon::app::SettingsContent::PasswordsLoaded);
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(30000)) << "the passwords were not read";
    }
    // "Einstellungen": the window reads the settings and the passwords afresh.
    void OpenAndLoad() {
        QSignalSpy loaded(&W(), &adrelon::app::SettingsContent::PasswordsLoaded);
        main_->dxBBSettingsClick();
        ASSERT_TRUE(main_->isVisible());
        ASSERT_TRUE(loaded.wait(30000)) << "the passwords were not read";
    }
    void SaveAndClose() {
        QSignalSpy saved(&W(), &adrelon::app::SettingsContent::Saved);
        ASSERT_TRUE(W().SaveAndCloseAction().isEnabled());
        W().SaveAndCloseAction().trigger();
        ASSERT_TRUE(saved.wait(30000)) << "the window did not save";
        EXPECT_FALSE(main_->isVisible());
    }

    static std::unique_ptr<adrelon::testing::KeyringSession> keyring_;
    static std::unique_ptr<adrelon::testing::ErpSim> erp_;
    UserEnvironment environment_;
    std::unique_ptr<adrelon::testing::GwSim> gw_;
    std::string settingsFile_;
    std::unique_ptr<adrelon::app::Program> program_;
    adrelon::app::TVynMain* main_ = nullptr; // the program's
};

std::unique_ptr<adrelon::testing::KeyringSession> SharedPasswordsTest::keyring_;
std::unique_ptr<adrelon::testing::ErpSim> SharedPasswordsTest::erp_;

TEST_F(SharedPasswordsTest, WhatAdrelonSyncStoresIsWhatTheDesktopRunLogsInWith) {
    SetPassword("server", kSimPassword);
    SetPassword("database", kNewErpPassword);
    EXPECT_EQ(File().PasswordPlaceOf(PasswordKind::Server), PasswordPlace::Keyring);
    EXPECT_EQ(File().Load().Database.Password, "") << "no copy in the file";

    CreateAndLoad();
    EXPECT_EQ(W().Erp().cxTextEditJTLPassword->Password(), kNewErpPassword);
    EXPECT_TRUE(W().Erp().cxTextEditJTLPassword->ShowsStored());
    SetActive(true);
    ASSERT_TRUE(DriveUntil([&] { return Controller().LastRun().has_value(); }));
    const auto last = *Controller().LastRun();
    EXPECT_NE(last.Outcome, adrelon::sync::SyncOutcome::Failed) << program_->Popup().StatusText();
    EXPECT_GT(last.Created(), 0);
    SetActive(false);
}

TEST_F(SharedPasswordsTest, APasswordChangedInTheWindowIsWhatAdrelonSyncLogsInWith) {
    CreateAndLoad();
    OpenAndLoad();
    W().Erp().cxTextEditJTLPassword->setText(kNewErpPassword);
    SaveAndClose();

    EXPECT_EQ(InKeyring(PasswordKind::Database), kNewErpPassword);
    // The server field was empty and untouched: no secret, empty or not, and no mark.
    EXPECT_EQ(InKeyring(PasswordKind::Server), std::nullopt);
    EXPECT_EQ(File().PasswordPlaceOf(PasswordKind::Server), PasswordPlace::None);
    EXPECT_EQ(File().PasswordPlaceOf(PasswordKind::Database), PasswordPlace::Keyring);

    SetPassword("server", kSimPassword);
    const auto run = Cli({"--once"});
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.err;
    EXPECT_EQ(run.err.find(kNewErpPassword), std::string::npos);

    // Saving again without touching either field stores nothing new.
    OpenAndLoad();
    EXPECT_EQ(W().Server().cxTextEditPassword->Password(), kSimPassword) << "what adrelon-sync stored shows";
    SaveAndClose();
    EXPECT_EQ(InKeyring(PasswordKind::Server), kSimPassword);
    EXPECT_EQ(InKeyring(PasswordKind::Database), kNewErpPassword);
}

// Last of the suite: the keyring stays locked.
TEST_F(SharedPasswordsTest, ALockedKeyringKeepsTheSynchronisationOff) {
    SetPassword("server", kSimPassword);
    SetPassword("database", kNewErpPassword);
    keyring_->Lock();
    Create();
    QSignalSpy unavailable(&W(), &adrelon::app::SettingsContent::PasswordsUnavailable);
    SetActive(true);
    ASSERT_TRUE(DriveUntil([&] { return !main_->dxBBActive->isChecked(); })) << "activation stays off";
    ASSERT_FALSE(unavailable.isEmpty());
    const QString message = unavailable.last().at(0).toString();
    EXPECT_TRUE(message.contains("keyring") && message.contains("locked")) << message.toStdString();
    EXPECT_TRUE(message.contains("--in-file")) << "it says what a service can do";
    EXPECT_FALSE(Controller().Active());
    EXPECT_EQ(Controller().RunsStarted(), 0);
}

TEST(PasswordStoreTest, WithoutASessionBusThePasswordsAreEncodedInTheSettingsFileAtOnce) {
    UserEnvironment environment;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", environment.Path().c_str(), 1); // no "bus" in it
    const adrelon::sync::SettingsFile file(environment.Path() + "Adrelon.ini", environment.Path());
    adrelon::app::PasswordStore store(file);
    QSignalSpy stored(&store, &adrelon::app::PasswordStore::Saved);
    QSignalSpy loaded(&store, &adrelon::app::PasswordStore::Loaded);
    store.Save({{PasswordKind::Server, "Gehe1m;}"}, {PasswordKind::Database, "Erp-Pw"}});
    EXPECT_EQ(stored.count(), 1) << "answered before Save returned";
    store.Load();
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_EQ(loaded.at(0).at(0).value<std::string>(), "Gehe1m;}");
    EXPECT_EQ(file.PasswordPlaceOf(PasswordKind::Server), PasswordPlace::SettingsFile);
    const std::string text = adrelon::common::LoadFileToString(file.FileName());
    EXPECT_EQ(text.find("Gehe1m"), std::string::npos) << "never in clear";
    EXPECT_EQ(text.find("Erp-Pw"), std::string::npos);
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
}

} // namespace
} // namespace adrelon::uitest
