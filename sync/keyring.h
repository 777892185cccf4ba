#pragma once
// The user's keyring: the Secret Service on the session bus (gnome-keyring, KWallet, KeePassXC),
// reached through libsecret. Each password is one item of the default collection with the
// attributes "settings" (the settings file's absolute path) and "kind" ("server" or "database")
// under the schema kKeyringSchema, so that every program on the same settings file finds it.
//
// Every call may wait on the bus (up to its timeout): never call it on a user interface thread.
// None unlocks a locked keyring: its prompt may wait for ever where nobody can answer it (a
// service, a session without the keyring's prompter), so a locked keyring is an error that
// says so, and the user unlocks it with the desktop's own means.

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sync/settings.h"

namespace adrelon::sync {

inline constexpr const char* kKeyringSchema = "org.adrelon.Password";

// What the keyring is like for this process.
enum class KeyringState {
    Absent, // no session bus, or no Secret Service on it
    Locked, // the default collection is locked
    Open,   // items can be read and written
};

// The keyring refused or failed; the message says which and why.
class KeyringError : public common::AdrelonError {
public:
    using common::AdrelonError::AdrelonError;
};

// True when a session bus may be there: an address in DBUS_SESSION_BUS_ADDRESS whose socket
// exists, or $XDG_RUNTIME_DIR/bus. Looks at the environment and the file system only, so it
// never waits; false means no keyring can be reached.
bool SessionBusPresent();

class Keyring {
public:
    // The items of settingsFileName (made absolute; its links resolved where it exists).
    explicit Keyring(const std::string& settingsFileName);

    KeyringState State() const;
    // The password of kind, or nullopt when the keyring holds none. Throws KeyringError when
    // the keyring is absent or locked, or the item cannot be read.
    std::optional<std::string> Read(PasswordKind kind) const;
    // Stores the password and reads it back. Throws KeyringError unless the keyring has it.
    void Write(PasswordKind kind, std::string_view password) const;
    // Deletes the item of kind where the keyring is open; false when it could not.
    bool Remove(PasswordKind kind) const noexcept;

    const std::string& SettingsPath() const { return settingsPath_; }

private:
    std::string settingsPath_;
};

} // namespace adrelon::sync
