#include "sync/password_store.h"

#include <optional>

namespace adrelon::sync {
namespace {

// The command that stores a password in the settings file for a service.
std::string FileCommand(const SettingsFile& file, PasswordKind kind) {
    return "adrelon-sync --settings '" + file.FileName() + "' --set-password " + PasswordKindName(kind) + " --in-file";
}

std::string Subject(const SettingsFile& file, PasswordKind kind) {
    return std::string("The ") + PasswordKindName(kind) + " password of " + file.FileName();
}

} // namespace

const char* PasswordKindName(PasswordKind kind) { return kind == PasswordKind::Server ? "server" : "database"; }

PasswordStore::PasswordStore(SettingsFile file) : file_(std::move(file)), keyring_(file_.FileName()) {}

PasswordPlace PasswordStore::Save(PasswordKind kind, std::string_view password, PasswordTarget target) const {
    if (password.empty()) {
        file_.SavePassword(kind, {});
        keyring_.Remove(kind);
        return PasswordPlace::None;
    }
    if (target == PasswordTarget::Auto) {
        // A locked keyring is no reason to move a password to the file: Write says it is locked.
        if (keyring_.State() != KeyringState::Absent) {
            keyring_.Write(kind, password); // throws unless the keyring has it
            file_.MarkPasswordInKeyring(kind);
            return PasswordPlace::Keyring;
        }
    }
    file_.SavePassword(kind, password);
    // A copy left in the keyring would be stale; where the keyring cannot be reached, the
    // settings file's mark alone says the file holds it.
    if (target == PasswordTarget::SettingsFile) keyring_.Remove(kind);
    return PasswordPlace::SettingsFile;
}

std::string PasswordStore::Load(PasswordKind kind) const {
    switch (file_.PasswordPlaceOf(kind)) {
    case PasswordPlace::None: return {};
    case PasswordPlace::SettingsFile: try { return file_.LoadPassword(kind);
        } catch (const std::exception& e) {
            throw PasswordUnavailable(Subject(file_, kind) + " is in that file but cannot be decoded (" + e.what() +
                                      "). Enter it again in the settings window, or: " + "adrelon-sync --settings '" +
                                      file_.FileName() + "' --set-password " + PasswordKindName(kind));
        }
    case PasswordPlace::Keyring: break;
    }
    std::optional<std::string> password;
    try {
        password = keyring_.Read(kind);
    } catch (const KeyringError& e) {
        throw PasswordUnavailable(Subject(file_, kind) + " is kept in the keyring, which cannot be read now: " +
                                  e.what() + " Unlock the keyring (log in to the desktop), or store the password in " +
                                  "the settings file for a service: " + FileCommand(file_, kind));
    }
    if (!password)
        throw PasswordUnavailable(Subject(file_, kind) +
                                  " is kept in the keyring, but the keyring holds none. Enter it again in the settings "
                                  "window, or: adrelon-sync --settings '" +
                                  file_.FileName() + "' --set-password " + PasswordKindName(kind));
    return *password;
}

void PasswordStore::Resolve(AdrelonSettings& settings) const {
    std::string server = Load(PasswordKind::Server);
    std::string database = Load(PasswordKind::Database);
    settings.Connection.Password = std::move(server);
    settings.Database.Password = std::move(database);
}

} // namespace adrelon::sync
