// Where passwords are kept: the keyring is chosen only where a Secret Service is on the
// session bus (a private bus here); otherwise the settings file holds them encoded.

#include <gtest/gtest.h>

#include <QDBusConnection>

#include "app/password_store.h"
#include "common/files.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace adrelon::uitest {
namespace {

using adrelon::app::PasswordPlace;
using adrelon::app::PasswordStore;

TEST(PasswordStoreTest, TheKeyringIsChosenOnlyWhereASecretServiceRuns) {
    adrelon::testing::Process daemon;
    daemon.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    std::string address = daemon.WaitForLine("unix:", 10000);
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), "program");
        ASSERT_TRUE(bus.isConnected());
        EXPECT_EQ(PasswordStore::Detect(bus), PasswordPlace::SettingsFile);

        QDBusConnection keyring = QDBusConnection::connectToBus(QString::fromStdString(address), "keyring");
        ASSERT_TRUE(keyring.registerService("org.freedesktop.secrets"));
        EXPECT_EQ(PasswordStore::Detect(bus), PasswordPlace::Keyring);
    }
    QDBusConnection::disconnectFromBus("keyring");
    QDBusConnection::disconnectFromBus("program");
    EXPECT_EQ(PasswordStore::Detect(QDBusConnection("no bus")), PasswordPlace::SettingsFile);
}

TEST(PasswordStoreTest, WithoutAKeyringThePasswordsAreEncodedInTheSettingsFile) {
    adrelon::testing::TempFolder folder;
    const adrelon::sync::SettingsFile file(folder.Path() + "Adrelon.ini", folder.Path());
    const PasswordStore store(file, PasswordPlace::SettingsFile);
    store.Save(adrelon::sync::PasswordKind::Server, "Gehe1m;}");
    store.Save(adrelon::sync::PasswordKind::Database, "Erp-Pw");
    const adrelon::sync::AdrelonSettings loaded = file.Load();
    EXPECT_EQ(store.Load(adrelon::sync::PasswordKind::Server, loaded.Connection.Password), "Gehe1m;}");
    EXPECT_EQ(store.Load(adrelon::sync::PasswordKind::Database, loaded.Database.Password), "Erp-Pw");
    const std::string text = adrelon::common::LoadFileToString(file.FileName());
    EXPECT_EQ(text.find("Gehe1m"), std::string::npos) << "never in clear";
    EXPECT_EQ(text.find("Erp-Pw"), std::string::npos);
    EXPECT_NE(store.KeyOf(adrelon::sync::PasswordKind::Server), store.KeyOf(adrelon::sync::PasswordKind::Database));
}

} // namespace
} // namespace adrelon::uitest
