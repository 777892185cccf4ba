/*
 * Reaches the Secret Service through libsecret to read, store and delete the two passwords of one
 * settings file. Each public call opens its own ServiceSession, so no connection outlives the
 * call. Items are matched by the kSchema attributes: the settings file's absolute path and the
 * kind's name. GLib objects and errors are held by unique_ptr deleters, so they are released on
 * every path, KeyringError throws included. Write confirms by calling Read, and Remove turns every
 * failure into false.
 */
#include "sync/keyring.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include <libsecret/secret.h>

namespace adrelon::sync {
namespace {

// The attribute list ends at the entry with a null name; the trailing nulls fill the struct's
// reserved fields.
const SecretSchema kSchema = {kKeyringSchema,
                              SECRET_SCHEMA_NONE,
                              {
                                  {"settings", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// Deleters that let unique_ptr hold the owned references libsecret and GLib hand back, so each is
// released exactly once when the holder goes out of scope.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct HashUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

// Any kind other than Server maps to "database". These strings are stored as the "kind" attribute,
// so changing them would stop finding items already written.
const char* KindName(PasswordKind kind) { return kind == PasswordKind::Server ? "server" : "database"; }

// A null error, or one without a message, yields "unknown error", so the callers' texts never take
// a null pointer.
std::string Message(const GError* error) { return error && error->message ? error->message : "unknown error"; }

// If absolute() fails, the name is returned as given. weakly_canonical resolves links along the
// part of the path that exists; if that fails, the lexically normalised absolute path is used, so
// the same file gives the same attribute whenever possible.
std::string AbsolutePath(const std::string& fileName) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(fileName, error);
    if (error) return fileName;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal().string() : canonical.string();
}

// An empty path is never taken as present; the path must name a socket, not just any file.
bool SocketExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The Secret Service on the session bus, with a session for secrets.
class ServiceSession {
public:
    // Connects; false (with why) when there is no bus or no Secret Service on it.
    bool Open(std::string* why) {
        // Checked first because opening the service with no bus could wait on its timeout, while
        // this check only looks at the environment and file system.
        if (!SessionBusPresent()) return Fail(why, "no session bus");
        GError* raw = nullptr;
        SecretService* service =
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
        // Adopts the error so it is freed even when Open returns early.
        const ErrorPtr error(raw);
        if (!service) return Fail(why, Message(raw));
        service_.reset(service);
        return true;
    }
    SecretService& Service() const { return *service_; }

private:
    static bool Fail(std::string* why, const std::string& text) {
        if (why) *why = text;
        return false;
    }
    GPtr<SecretService> service_;
};

// The collection new items go to; nullptr when the service has none.
GPtr<SecretCollection> DefaultCollection(SecretService& service) {
    GError* raw = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(&service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw);
    const ErrorPtr error(raw);
    return GPtr<SecretCollection>(collection);
}

std::unique_ptr<GHashTable, HashUnref> Attributes(const std::string& settings, PasswordKind kind) {
    return std::unique_ptr<GHashTable, HashUnref>(
        secret_attributes_build(&kSchema, "settings", settings.c_str(), "kind", KindName(kind), nullptr));
}

// The items of kind, their secrets loaded where they are unlocked; no prompt.
ItemList Search(SecretService& service, const std::string& settings, PasswordKind kind) {
    // No unlock flag is passed, so locked items come back with their secrets not loaded, and no
    // prompt appears. SECRET_SEARCH_ALL returns every match, not just the first.
    const auto attributes = Attributes(settings, kind);
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(
        &service, &kSchema, attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw);
    const ErrorPtr error(raw);
    if (raw) throw KeyringError("The keyring cannot be searched: " + Message(raw) + ".");
    // An empty result is a null list, which the callers read as "no item".
    return ItemList(items);
}

} // namespace

bool SessionBusPresent() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) {
        // Each address of the list is tried in turn: one that may answer is enough.
        std::string_view rest(address);
        // Example: "unix:path=/tmp/s,guid=x;tcp:host=h" first tries the socket /tmp/s, cut at the
        // comma. If /tmp/s is not a socket, the TCP entry returns true. Empty entries, such as
        // after a trailing ";", are skipped.
        while (!rest.empty()) {
            const size_t end = rest.find(';');
            const std::string_view one = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (one.rfind("unix:", 0) == 0 && one.find("path=") != std::string_view::npos &&
                one.find("abstract=") == std::string_view::npos) {
                std::string path(one.substr(one.find("path=") + 5));
                if (const size_t comma = path.find(','); comma != std::string::npos) path.resize(comma);
                if (SocketExists(path)) return true;
            } else if (!one.empty() && one.rfind("disabled:", 0) != 0) {
                // Entries starting with "disabled:" are passed over and can never make the bus
                // present.
                return true; // abstract sockets, TCP, launchers: only a connection can tell
            }
        }
        // Once an address is set, XDG_RUNTIME_DIR is not consulted, even when no entry matched.
        return false;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && SocketExists(std::string(runtime) + "/bus");
}

Keyring::Keyring(const std::string& settingsFileName) : settingsPath_(AbsolutePath(settingsFileName)) {}

KeyringState Keyring::State() const {
    ServiceSession session;
    // Both a missing bus or service and a missing default collection count as Absent.
    if (!session.Open(nullptr)) return KeyringState::Absent;
    const GPtr<SecretCollection> collection = DefaultCollection(session.Service());
    if (!collection) return KeyringState::Absent;
    return secret_collection_get_locked(collection.get()) ? KeyringState::Locked : KeyringState::Open;
}

std::optional<std::string> Keyring::Read(PasswordKind kind) const {
    std::string why;
    ServiceSession session;
    if (!session.Open(&why)) throw KeyringError("No keyring can be reached (" + why + ").");
    SecretService* service = &session.Service();
    ItemList items = Search(*service, settingsPath_, kind);
    if (!items) return std::nullopt;
    // Only the first matching item is read; a locked one has no secret loaded, hence the explicit
    // lock check before reading.
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) throw KeyringError("The keyring is locked.");
    const std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) throw KeyringError("The keyring did not give the password.");
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    // Built with the explicit length, so a password holding NUL bytes is kept whole.
    return std::string(data, length);
}

void Keyring::Write(PasswordKind kind, std::string_view password) const {
    {
        std::string why;
        ServiceSession session;
        if (!session.Open(&why)) throw KeyringError("No keyring can be reached (" + why + ").");
        SecretService* service = &session.Service();
        const GPtr<SecretCollection> collection = DefaultCollection(*service);
        if (!collection) throw KeyringError("The keyring has no default collection to store passwords in.");
        if (secret_collection_get_locked(collection.get())) throw KeyringError("The keyring is locked.");
        const auto attributes = Attributes(settingsPath_, kind);
        const std::string label = std::string("Adrelon ") + KindName(kind) + " password (" + settingsPath_ + ")";
        const std::unique_ptr<SecretValue, ValueUnref> value(
            secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain"));
        GError* raw = nullptr;
        const GPtr<SecretItem> item(secret_item_create_sync(collection.get(), &kSchema, attributes.get(), label.c_str(),
                                                            value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw));
        const ErrorPtr error(raw);
        if (!item) throw KeyringError("The keyring did not store the password: " + Message(raw) + ".");
    }
    // Confirmed only once it reads back as written.
    const std::optional<std::string> stored = Read(kind);
    // A missing item or different bytes both count as not kept, even though the create call
    // reported success.
    if (!stored || *stored != password) throw KeyringError("The keyring did not keep the password.");
}

bool Keyring::Remove(PasswordKind kind) const noexcept {
    try {
        ServiceSession session;
        if (!session.Open(nullptr)) return false;
        const ItemList items = Search(session.Service(), settingsPath_, kind);
        // Starts true, so no matching item gives true. Each delete is tried even after one fails;
        // the && keeps any failure in the result.
        bool removed = true;
        for (GList* at = items.get(); at; at = at->next) {
            GError* raw = nullptr;
            removed = secret_item_delete_sync(static_cast<SecretItem*>(at->data), nullptr, &raw) && removed;
            const ErrorPtr error(raw);
        }
        return removed;
    } catch (...) {
        return false;
    }
}

} // namespace adrelon::sync
