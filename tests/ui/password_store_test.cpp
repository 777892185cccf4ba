// Where passwords are kept: the keyring is chosen only where a Secret Service is on the
// session bus (a private bus here); otherwise the settings file holds them encoded.

#include <gtest/gtest.h>

#include <QDBusConnection>

#include "app/password_store.h"
#include "common/vyn_files.h"
#include "tests/rpc_transport/peer_process.h"

namespace adrelon::uitest {
namespace {

using adrelon::app::PasswordPlace;
using adrelon::app::PasswordStore;

TEST(PasswordStoreTest, TheKeyringIsChosenOnlyWhereASecretServiceRuns) {
    transporttest::PeerProcess daemon;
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
    transporttest::TempFolder folder;
    const adrelon::SettingsFile file(folder.Path() + "Adrelon.ini", folder.Path());
    const PasswordStore store(file, PasswordPlace::SettingsFile);
    store.Save(adrelon::PasswordKind::pwServer, "Gehe1m;}");
    store.Save(adrelon::PasswordKind::pwDatabase, "Erp-Pw");
    const adrelon::AdrelonSettings loaded = file.Load();
    EXPECT_EQ(store.Load(adrelon::PasswordKind::pwServer, loaded.Connection.Password), "Gehe1m;}");
    EXPECT_EQ(store.Load(adrelon::PasswordKind::pwDatabase, loaded.Database.password), "Erp-Pw");
    const std::string text = vyn::LoadFileToString(file.FileName());
    EXPECT_EQ(text.find("Gehe1m"), std::string::npos) << "never in clear";
    EXPECT_EQ(text.find("Erp-Pw"), std::string::npos);
    EXPECT_NE(store.KeyOf(adrelon::PasswordKind::pwServer), store.KeyOf(adrelon::PasswordKind::pwDatabase));
}

} // namespace
} // namespace adrelon::uitest
