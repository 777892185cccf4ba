#pragma once
// Where the desktop program keeps the two passwords: in the user's keyring through QtKeychain
// where a Secret Service runs on the session bus, otherwise encoded in the settings file
// (the form adrelon-sync reads too).

#include <QDBusConnection>

#include <string>
#include <string_view>

#include "sync/settings.h"

namespace adrelon::app {

enum class PasswordPlace { Keyring, SettingsFile };

class PasswordStore {
public:
    // The keyring when bus has a Secret Service (running, or startable on demand).
    static PasswordPlace Detect(const QDBusConnection& bus);
    static PasswordPlace Detect();

    PasswordStore(sync::SettingsFile file, PasswordPlace place);

    // The password of kind. fromFile is what the settings file holds (decoded); it is the
    // answer for the file, and in the keyring's place while the keyring holds none (a
    // password stored before the keyring came).
    std::string Load(sync::PasswordKind kind, const std::string& fromFile) const;
    // Stores the password. In the keyring, the settings file's copy is emptied. Throws
    // AdrelonError when the keyring refuses, EFileError when the file cannot be written.
    void Save(sync::PasswordKind kind, std::string_view password) const;

    PasswordPlace Place() const { return place_; }
    // The keyring entry's name: the settings file and the section.
    std::string KeyOf(sync::PasswordKind kind) const;

private:
    sync::SettingsFile file_;
    PasswordPlace place_;
};

} // namespace adrelon::app
