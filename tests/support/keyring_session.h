#pragma once
// A private session bus with gnome-keyring's Secret Service on it, unlocked with a password
// given on its standard input. The bus starts no service on demand, so a keyring that a test
// stops stays gone. While the object lives, this process's DBUS_SESSION_BUS_ADDRESS,
// XDG_RUNTIME_DIR and XDG_DATA_HOME point at it (the code under test and the programs it
// starts find it there); both daemons end and the variables are restored when it goes.

#include <string>

#include "tests/support/process.h"
#include "tests/support/session_bus.h"

namespace adrelon::testing {

class KeyringSession {
public:
    // Empty when the daemons can run here, else what is missing.
    static std::string Missing();

    // Starts the bus and the keyring and waits until the keyring answers; throws when they
    // do not come up.
    KeyringSession();
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // Locks the default collection, as a screen lock would.
    void Lock();
    // Ends the keyring daemon; the bus stays.
    void StopKeyring() { keyring_.Stop(); }

private:
    // The object path of the keyring's default collection, empty while there is none.
    std::string DefaultCollection() const;

    SessionBus bus_;
    Process keyring_;
};

} // namespace adrelon::testing
