#include "tests/support/keyring_session.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace adrelon::testing {
namespace {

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

bool OnPath(const std::string& tool) { return RunProcess({"/bin/sh", "-c", "command -v " + tool}, 30).exitCode == 0; }

std::vector<std::string> SecretsCall(const std::string& method, const std::string& argument) {
    return {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
            method,      argument};
}

} // namespace

std::string KeyringSession::Missing() {
    for (const char* tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
        if (!OnPath(tool)) return std::string(tool) + " is not installed (scripts/setup-deps.sh)";
    return {};
}

KeyringSession::KeyringSession() {
    const std::string runtime = folder_.Path() + "run";
    const std::string data = folder_.Path() + "data";
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir(data.c_str(), 0700);
    std::string config = kBusConfig;
    config.replace(config.find("@PATH@"), 6, runtime + "/bus");
    std::ofstream(folder_.Path() + "bus.conf") << config;

    bus_.Start({"dbus-daemon", "--config-file=" + folder_.Path() + "bus.conf", "--nofork", "--print-address=1"},
               folder_.Path() + "bus.err");
    std::string address = bus_.WaitForLine("unix:", 30000);
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    Set("DBUS_SESSION_BUS_ADDRESS", address);
    Set("XDG_RUNTIME_DIR", runtime);
    Set("XDG_DATA_HOME", data);

    keyring_.Start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                   folder_.Path() + "keyring.err", "Schl\xc3\xbcssel-1");
    // Ready once the keyring names its default collection (made from the unlock password).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (DefaultCollection().empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("gnome-keyring-daemon did not come up on the private bus");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

KeyringSession::~KeyringSession() {
    keyring_.Stop();
    bus_.Stop();
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void KeyringSession::Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::string KeyringSession::DefaultCollection() const {
    const ProcessResult reply = RunProcess(SecretsCall("org.freedesktop.Secret.Service.ReadAlias", "string:default"));
    const std::string marker = "object path \"";
    const size_t at = reply.out.find(marker);
    if (reply.exitCode != 0 || at == std::string::npos) return {};
    const std::string path =
        reply.out.substr(at + marker.size(), reply.out.find('"', at + marker.size()) - at - marker.size());
    return path == "/" ? std::string() : path;
}

void KeyringSession::Lock() {
    const ProcessResult reply =
        RunProcess(SecretsCall("org.freedesktop.Secret.Service.Lock", "array:objpath:" + DefaultCollection()));
    if (reply.exitCode != 0) throw std::runtime_error("the keyring could not be locked: " + reply.err);
}

} // namespace adrelon::testing
