#pragma once
// Where the desktop program keeps the two passwords: in the user's keyring through QtKeychain
// where a Secret Service runs on the session bus, otherwise encoded in the settings file
// (the form adrelon-sync reads too).

#include <QDBusConnection>

#include <string>
#include <string_view>

#include "sync/adrelon_settings.h"

namespace adrelon::app {

enum class PasswordPlace { Keyring, SettingsFile };

class PasswordStore {
public:
    // The keyring when bus has a Secret Service (running, or startable on demand).
    static PasswordPlace Detect(const QDBusConnection& bus);
    static PasswordPlace Detect();

    PasswordStore(adrelon::SettingsFile file, PasswordPlace place);

    // The password of kind. fromFile is what the settings file holds (decoded); it is the
    // answer for the file, and in the keyring's place while the keyring holds none (a
    // password stored before the keyring came).
    std::string Load(adrelon::PasswordKind kind, const std::string& fromFile) const;
    // Stores the password. In the keyring, the settings file's copy is emptied. Throws
    // EVynError when the keyring refuses, EFileError when the file cannot be written.
    void Save(adrelon::PasswordKind kind, std::string_view password) const;

    PasswordPlace Place() const { return place_; }
    // The keyring entry's name: the settings file and the section.
    std::string KeyOf(adrelon::PasswordKind kind) const;

private:
    adrelon::SettingsFile file_;
    PasswordPlace place_;
};

} // namespace adrelon::app
