/*
 * Runs a private dbus-daemon from a configuration written into a temporary folder and points this
 * process's bus variables at it. Set saves each variable's old value so that the destructor, after
 * stopping the daemon, can put them back.
 */
#include "tests/support/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace adrelon::testing {
namespace {

// The policy lets any connection own any name and send anywhere; @PATH@ is replaced with the
// socket path before the file is written.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@PATH@</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

// Exit code 0 from command -v means the tool was found; a timeout or a signal gives -1 and counts
// as absent.
bool OnPath(const std::string& tool) { return RunProcess({"/bin/sh", "-c", "command -v " + tool}, 30).exitCode == 0; }

std::string SessionBus::Missing() {
    return OnPath("dbus-daemon") ? std::string() : "dbus-daemon is not installed (scripts/setup-deps.sh)";
}

SessionBus::SessionBus() {
    const std::string runtime = folder_.Path() + "run";
    ::mkdir(runtime.c_str(), 0700);
    std::string config = kBusConfig;
    // 6 is the length of "@PATH@"; the socket ends up at <folder>/run/bus.
    config.replace(config.find("@PATH@"), 6, runtime + "/bus");
    std::ofstream(folder_.Path() + "bus.conf") << config;

    // --print-address=1 writes the address to standard output once the daemon listens, where
    // WaitForLine picks it up.
    daemon_.Start({"dbus-daemon", "--config-file=" + folder_.Path() + "bus.conf", "--nofork", "--print-address=1"},
                  folder_.Path() + "bus.err");
    address_ = daemon_.WaitForLine("unix:", 30000);
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
    Set("DBUS_SESSION_BUS_ADDRESS", address_);
    Set("XDG_RUNTIME_DIR", runtime);
}

SessionBus::~SessionBus() {
    daemon_.Stop();
    // Restored newest first, so a variable set twice ends with the value it had before its first
    // Set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void SessionBus::Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
}

} // namespace adrelon::testing
