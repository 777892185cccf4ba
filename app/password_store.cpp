#include "app/password_store.h"

#include <QDBusConnectionInterface>
#include <QEventLoop>

#include <qt6keychain/keychain.h>

#include "common/error.h"

namespace adrelon::app {
namespace {

constexpr const char* kService = "Adrelon";
constexpr const char* kSecretService = "org.freedesktop.secrets";

// Runs a keychain job to its end on this thread.
void RunToEnd(QKeychain::Job& job) {
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

PasswordPlace PasswordStore::Detect(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return PasswordPlace::SettingsFile;
    const QDBusConnectionInterface& names = *bus.interface();
    if (names.isServiceRegistered(kSecretService).value()) return PasswordPlace::Keyring;
    const QDBusReply<QStringList> activatable = names.activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kSecretService) ? PasswordPlace::Keyring
                                                                                 : PasswordPlace::SettingsFile;
}

PasswordPlace PasswordStore::Detect() { return Detect(QDBusConnection::sessionBus()); }

PasswordStore::PasswordStore(sync::SettingsFile file, PasswordPlace place) : file_(std::move(file)), place_(place) {}

std::string PasswordStore::KeyOf(sync::PasswordKind kind) const {
    return file_.FileName() + (kind == sync::PasswordKind::Server ? "/Connection" : "/Database");
}

std::string PasswordStore::Load(sync::PasswordKind kind, const std::string& fromFile) const {
    if (place_ == PasswordPlace::SettingsFile) return fromFile;
    QKeychain::ReadPasswordJob job(kService);
    job.setKey(QString::fromStdString(KeyOf(kind)));
    RunToEnd(job);
    if (job.error() != QKeychain::NoError) return fromFile;
    return job.textData().toStdString();
}

void PasswordStore::Save(sync::PasswordKind kind, std::string_view password) const {
    if (place_ == PasswordPlace::SettingsFile) {
        file_.SavePassword(kind, password);
        return;
    }
    QKeychain::WritePasswordJob job(kService);
    job.setKey(QString::fromStdString(KeyOf(kind)));
    job.setTextData(QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())));
    RunToEnd(job);
    if (job.error() != QKeychain::NoError)
        throw common::AdrelonError("Cannot store the password in the keyring: " + job.errorString().toStdString());
    file_.SavePassword(kind, {}); // no copy left in the file
}

} // namespace adrelon::app
