/*
 * Starts gnome-keyring-daemon on the private bus held by bus_ and talks to its Secret Service
 * through dbus-send child processes. The constructor polls ReadAlias until a default collection
 * exists, and Lock locks that collection.
 */
#include "tests/support/keyring_session.h"

#include <sys/stat.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace adrelon::testing {
namespace {

// A dbus-send call to the Secret Service that prints the reply as text, which DefaultCollection
// then parses.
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
    // XDG_DATA_HOME points under the bus folder, so the keyring keeps its data inside this
    // session's folder.
    const std::string data = bus_.Path() + "data";
    ::mkdir(data.c_str(), 0700);
    bus_.Set("XDG_DATA_HOME", data);

    // The password goes to the daemon's standard input, where --unlock reads it; the daemon's
    // stderr goes to keyring.err.
    keyring_.Start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                   bus_.Path() + "keyring.err", "Schl\xc3\xbcssel-1");
    // Ready once the keyring names its default collection (made from the unlock password).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (DefaultCollection().empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("gnome-keyring-daemon did not come up on the private bus");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

KeyringSession::~KeyringSession() {
    keyring_.Stop(); // before the bus
}

std::string KeyringSession::DefaultCollection() const {
    const ProcessResult reply = RunProcess(SecretsCall("org.freedesktop.Secret.Service.ReadAlias", "string:default"));
    const std::string marker = "object path \"";
    const size_t at = reply.out.find(marker);
    if (reply.exitCode != 0 || at == std::string::npos) return {};
    // Takes the text between the quotes after the marker; a path of "/" means the alias names no
    // collection, so it counts as none.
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
