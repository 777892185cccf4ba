#pragma once
// Where both front ends keep the two passwords: in the user's keyring where one is open, else
// encoded in the settings file. The settings file records each password's place, so that a
// program without a keyring (a service, a login without a desktop) knows that a password is
// in the keyring and says so instead of running with none.
//
// Calls that reach the keyring may wait on the bus: never call them on a user interface thread.

#include <string>
#include <string_view>

#include "common/error.h"
#include "sync/keyring.h"
#include "sync/settings.h"

namespace adrelon::sync {

// Where Save puts a password.
enum class PasswordTarget {
    Auto,         // the keyring when one is open, the settings file when there is none
    SettingsFile, // the settings file, for a service without a keyring
};

// A password a run needs cannot be had; the message says where it is and what to do.
class PasswordUnavailable : public common::AdrelonError {
public:
    using common::AdrelonError::AdrelonError;
};

// "server" or "database", as the command line names them.
const char* PasswordKindName(PasswordKind kind);

class PasswordStore {
public:
    explicit PasswordStore(SettingsFile file);

    // Where the password of kind is (from the settings file; no keyring call).
    PasswordPlace PlaceOf(PasswordKind kind) const { return file_.PasswordPlaceOf(kind); }
    KeyringState Keyring() const { return keyring_.State(); }

    // Stores the password and returns where it went. Auto: into the keyring when one is open,
    // and only once the keyring has confirmed it is the file's copy removed; into the file
    // when no keyring is there. An empty password is stored as none (both places cleared).
    // Throws KeyringError when the keyring is locked or refuses (nothing is changed then),
    // AdrelonError or EFileError when the file cannot be written.
    PasswordPlace Save(PasswordKind kind, std::string_view password,
                       PasswordTarget target = PasswordTarget::Auto) const;

    // The password of kind from its place. Throws PasswordUnavailable when it cannot be read.
    std::string Load(PasswordKind kind) const;
    // A run's passwords: fills in both passwords of settings (loaded from this file) from
    // their places, or throws PasswordUnavailable; never leaves one empty that is stored.
    void Resolve(AdrelonSettings& settings) const;

    const SettingsFile& File() const { return file_; }

private:
    SettingsFile file_;
    sync::Keyring keyring_;
};

} // namespace adrelon::sync
