#pragma once
// A private session bus (dbus-daemon) that starts no service on demand. While the object
// lives, this process's DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR point at it (the code
// under test and the programs it starts find it there); the daemon ends and the variables are
// restored when it goes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace adrelon::testing {

class SessionBus {
public:
    // Empty when dbus-daemon can run here, else what is missing.
    static std::string Missing();

    // Starts the daemon and waits until it listens; throws when it does not come up.
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& Address() const { return address_; }
    // A folder of the bus's own, only the user's, for the programs on it (XDG_RUNTIME_DIR is
    // Path() + "run").
    std::string Path() const { return folder_.Path(); }
    // Sets a variable until the bus goes (restored in reverse order).
    void Set(const std::string& name, const std::string& value);

private:
    TempFolder folder_;
    Process daemon_;
    std::string address_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// True when tool is found on PATH.
bool OnPath(const std::string& tool);

} // namespace adrelon::testing
