/*
 * Reads and writes the application's ini settings file. Load turns every stored value into
 * AdrelonSettings: it falls back to a default or clamps to a range, and reports each such change
 * as a SettingsProblem. Save and the narrower Save methods write keys and then flush once through
 * SaveSettings. Passwords are stored encoded with a system key kept in keyFolder_, or are marked
 * as held in the keyring, and the methods that write them restrict the file to its owner.
 * ResetSynchronisation zeroes the watermarks and moves the sync logs aside, and undoes both if any
 * log cannot be moved.
 */
#include "sync/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "common/error.h"
#include "common/files.h"
#include "common/vyn_inifile.h"
#include "rpc/vyn_systempassword.h"
#include "sync/vyn_sync.h"

namespace adrelon::sync {

namespace {

constexpr std::string_view kGlobal = "Global";
constexpr std::string_view kSkin = "Skin";
constexpr std::string_view kDatabase = "Database";
constexpr std::string_view kConnection = "Connection";
// A per-section flag: "1" means the password lives in the keyring and the Password key is left
// empty.
constexpr std::string_view kInKeyring = "PasswordInKeyring";

// Server passwords belong to Connection; every other kind maps to Database.
std::string_view SectionOf(PasswordKind kind) { return kind == PasswordKind::Server ? kConnection : kDatabase; }

// One key and its value as written.
struct Entry {
    std::string_view section;
    std::string_view key;
    std::string value;
};

std::string Int(int64_t v) { return std::to_string(v); }

// The settings file holds the encoded passwords: only the user may read it.
void MakePrivate(const std::string& fileName) {
    // Only tightens: if stat fails or no group or other bits (077) are set, nothing happens;
    // otherwise the mode becomes 0600, so 0644 turns into 0600.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && ::chmod(fileName.c_str(), 0600) != 0)
        throw common::EFileError("Cannot make the settings file " + fileName + " private: " + std::strerror(errno) +
                                 ".");
}
std::string Flag(bool v) { return v ? "1" : "0"; }

// Writes ini's changes; a failure on the file itself reads as one on the settings file.
void SaveSettings(common::TVynIniFile& ini) {
    try {
        ini.UpdateFile();
    } catch (const common::EFileError& e) {
        // Errors on other paths, or errors without a reason, pass through unchanged; only a
        // failure on the settings file itself gets this message, which keeps its path and reason.
        if (e.Path() != ini.FileName() || e.Reason().empty()) throw;
        throw common::EFileError("Cannot write the settings file " + e.Path() + ": " + e.Reason() + ".", e.Path(),
                                 e.Reason());
    }
}

} // namespace

SettingsFile::SettingsFile(std::string fileName, std::string keyFolder)
    : fileName_(std::move(fileName)), keyFolder_(std::move(keyFolder)) {}

SettingsFile SettingsFile::Default() { return SettingsFile(common::IniFileName("Adrelon"), common::GetDataFolder()); }

// problems may be null; the fallbacks still apply, but nothing is reported.
AdrelonSettings SettingsFile::Load(std::vector<SettingsProblem>* problems) const {
    const common::TVynIniFile ini(fileName_);
    AdrelonSettings s;
    const auto report = [&](std::string_view section, std::string_view key, std::string message) {
        if (problems) problems->push_back({std::string(section), std::string(key), std::move(message)});
    };
    // The system key is loaded at most once per Load and shared by both password sections; while
    // it is missing, each section tries again and reports its own failure.
    std::string systemKey;
    bool keyLoaded = false;
    const auto password = [&](std::string_view section) -> std::string {
        const std::string stored = ini.ReadString(section, "Password", "");
        if (stored.empty()) return {};
        try {
            if (!keyLoaded) {
                // A load writes nothing: without the key file, no password can be decoded.
                const std::optional<std::string> existing = rpc::LoadSystemKey(keyFolder_);
                // Same message as LoadPassword throws, so both paths describe a missing key alike.
                if (!existing) throw common::AdrelonError("Cannot decode string with system password");
                systemKey = *existing;
                keyLoaded = true;
            }
            return rpc::DecodeString(stored, systemKey);
        } catch (const std::exception& e) {
            // A decoding failure leaves the password empty instead of failing the whole load, and
            // the problem asks for the password again.
            report(section, "Password",
                   std::string(e.what()) + " (section \"" + std::string(section) + "\"); enter the password again.");
            return {};
        }
    };

    // Every value that is not used as stored is reported, naming the key and what is used.
    const auto where = [](std::string_view section, std::string_view key) {
        return std::string(key) + " in section \"" + std::string(section) + "\" of the settings file";
    };
    const auto text = [&](std::string_view section, std::string_view key, const std::string& def) {
        std::string value = ini.ReadString(section, key, def);
        // An embedded NUL cuts the value: stored "ab\0cd" is used as "ab" and reported.
        if (const size_t nul = value.find('\0'); nul != std::string::npos) {
            value.resize(nul);
            report(section, key,
                   "The value of " + where(section, key) + " contains a NUL character; only the text before it, \"" +
                       value + "\", is used.");
        }
        return value;
    };
    // The stored text as shown in a message, a NUL written as "\0".
    const auto shown = [&](std::string_view section, std::string_view key) {
        // Used only in messages, so a NUL cannot cut the text that is shown.
        std::string out;
        for (const char ch : ini.ReadString(section, key, ""))
            out += ch == '\0' ? std::string("\\0") : std::string(1, ch);
        return out;
    };
    // Returns def for an absent or non-numeric value, otherwise the value clamped to low..high;
    // every value not used as stored is reported.
    const auto number = [&](std::string_view section, std::string_view key, int64_t def, int64_t low, int64_t high,
                            bool wide = false) -> int64_t {
        // An absent key gives the default with no report; only present values are checked.
        if (!ini.ValueExists(section, key)) return def;
        const std::string stored = shown(section, key);
        // A value is a number when no default shows through.
        const bool isNumber = wide ? ini.ReadInt64(section, key, 0) == ini.ReadInt64(section, key, 1)
                                   : ini.ReadInteger(section, key, 0) == ini.ReadInteger(section, key, 1);
        // Example: "42" reads 42 under both defaults; "abc" reads 0 and then 1, so it is reported
        // and def is used.
        if (!isNumber) {
            report(section, key,
                   where(section, key) + " is \"" + stored + "\", which is not a number; " + std::to_string(def) +
                       " is used.");
            return def;
        }
        // wide selects ReadInt64 for values beyond the 32-bit range, such as the row versions.
        const int64_t value = wide ? ini.ReadInt64(section, key, def) : ini.ReadInteger(section, key, 0);
        // Example: an Interval below kMinInterval is raised to kMinInterval, and the report names
        // both the stored and the used value.
        const int64_t used = std::clamp(value, low, high);
        if (used != value)
            report(section, key,
                   where(section, key) + " is " + std::to_string(value) + ", outside " + std::to_string(low) + " to " +
                       std::to_string(high) + "; " + std::to_string(used) + " is used.");
        return used;
    };
    // The bounds are int32_t, so the clamped value always fits the cast.
    const auto int32 = [&](std::string_view section, std::string_view key, int32_t def, int32_t low, int32_t high) {
        return static_cast<int32_t>(number(section, key, def, low, high));
    };
    const auto flag = [&](std::string_view section, std::string_view key, bool def) {
        // The two-default test from number: a value that reads differently under defaults 0 and 1
        // is not an integer and falls back to def.
        if (ini.ValueExists(section, key) && ini.ReadInteger(section, key, 0) != ini.ReadInteger(section, key, 1)) {
            report(section, key,
                   where(section, key) + " is \"" + shown(section, key) + "\", which is not 0 or 1; " +
                       (def ? "1" : "0") + " is used.");
            return def;
        }
        // Otherwise ReadBool decides; an absent key gives def.
        return ini.ReadBool(section, key, def);
    };
    constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
    constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

    GlobalSettings& g = s.Global;
    g.Interval = int32(kGlobal, "Interval", g.Interval, kMinInterval, kIntMax);
    g.AutoActivate = flag(kGlobal, "AutoActivate", g.AutoActivate);
    g.SelectedGroup = int32(kGlobal, "SelectedGroup", g.SelectedGroup, kIntMin, kIntMax);
    // The watermarks take the full 64-bit range with default 0, so any stored number is kept as it
    // is.
    g.LastCustomerRowVersion = number(kGlobal, "LastCustomerRowVersion", 0, kInt64Min, kInt64Max, true);
    g.LastSupplierRowVersion = number(kGlobal, "LastSupplierRowVersion", 0, kInt64Min, kInt64Max, true);
    g.BlockSize = int32(kGlobal, "BlockSize", g.BlockSize, kMinBlockSize, kIntMax);
    g.LanguageLocale = text(kGlobal, "LanguageLocale", g.LanguageLocale);

    s.Skin.FileName = text(kSkin, "FileName", s.Skin.FileName);
    s.Skin.Name = text(kSkin, "Name", s.Skin.Name);

    erp::ErpConnectionSettings& d = s.Database;
    d.Host = text(kDatabase, "Host", d.Host);
    // The database Port must be 1 to 65535, while the connection Port below also allows 0.
    d.Port = int32(kDatabase, "Port", d.Port, 1, 65535);
    d.Database = text(kDatabase, "Database", d.Database);
    d.Username = text(kDatabase, "Username", d.Username);
    d.Password = password(kDatabase);
    d.Driver = text(kDatabase, "Driver", d.Driver);
    // The current mode's name is the default, so an absent key keeps d.Tls; an unknown name is
    // reported, and d.Tls keeps its prior value.
    const std::string encryption = text(kDatabase, "Encryption", std::string(erp::TlsModeName(d.Tls)));
    if (auto mode = erp::ParseTlsMode(encryption))
        d.Tls = *mode;
    else
        report(kDatabase, "Encryption",
               "Unknown encryption \"" + encryption + "\"; use off, request or require. \"request\" is used.");
    d.CaFile = text(kDatabase, "CaFile", d.CaFile);
    // These two timeouts default to 0 whatever d held before, and are clamped to
    // 0..kMaxTimeoutSeconds.
    d.LoginTimeoutSeconds = int32(kDatabase, "LoginTimeout", 0, 0, kMaxTimeoutSeconds);
    d.QueryTimeoutSeconds = int32(kDatabase, "QueryTimeout", 0, 0, kMaxTimeoutSeconds);

    ServerSettings& c = s.Connection;
    c.Host = text(kConnection, "Host", c.Host);
    c.Username = text(kConnection, "Username", c.Username);
    c.Password = password(kConnection);
    // Read raw rather than through number, so it is checked here: a non-number reads as 0 and is
    // reported as such, and a number whose format does not convert back to the same value is
    // reported with the format actually used.
    const int32_t protocol = ini.ReadInteger(kConnection, "ProtocolKind", 0);
    c.Protocol = rpc::RpcFormatFromNumber(protocol);
    if (ini.ValueExists(kConnection, "ProtocolKind") &&
        ini.ReadInteger(kConnection, "ProtocolKind", 0) != ini.ReadInteger(kConnection, "ProtocolKind", 1))
        report(kConnection, "ProtocolKind",
               where(kConnection, "ProtocolKind") + " is \"" + shown(kConnection, "ProtocolKind") +
                   "\", which is not a number; use 0 (RPCP), 1 (XML-RPC) or 2 (JSON-RPC). RPCP is used.");
    else if (protocol != static_cast<int32_t>(c.Protocol))
        report(kConnection, "ProtocolKind",
               "Unknown protocol kind " + std::to_string(protocol) + "; use 0 (RPCP), 1 (XML-RPC) or 2 (JSON-RPC). " +
                   std::string(rpc::RpcFormatName(c.Protocol)) + " is used.");
    c.UseEncryption = flag(kConnection, "UseEncryption", c.UseEncryption);
    c.UseCompression = flag(kConnection, "UseCompression", c.UseCompression);
    c.Port = int32(kConnection, "Port", c.Port, 0, 65535);
    c.ConnectTimeout = int32(kConnection, "ConnectTimeout", c.ConnectTimeout, 0, kMaxTimeoutSeconds);
    c.ReadTimeout = int32(kConnection, "ReadTimeout", c.ReadTimeout, 0, kMaxTimeoutSeconds);
    c.PoolSize = int32(kConnection, "PoolSize", c.PoolSize, kMinPoolSize, kMaxPoolSize);
    c.CaFile = text(kConnection, "CaFile", c.CaFile);
    c.PinnedSha256 = text(kConnection, "PinnedSha256", c.PinnedSha256);
    return s;
}

// Unless passwords is Write, the Password entries are dropped before the check and the write, so
// the file keeps the passwords it already stores.
void SettingsFile::Save(const AdrelonSettings& s, PasswordKeys passwords) const {
    const bool withPasswords = passwords == PasswordKeys::Write;
    // Encode first: a failure here leaves the file untouched.
    std::string databasePassword, serverPassword;
    // The key is loaded or created only when a password is to be stored; with both passwords
    // empty, both Password keys are written empty.
    if (withPasswords && (!s.Database.Password.empty() || !s.Connection.Password.empty())) {
        const std::string key = rpc::LoadOrCreateSystemKey(keyFolder_);
        databasePassword = rpc::EncodeString(s.Database.Password, key);
        serverPassword = rpc::EncodeString(s.Connection.Password, key);
    }
    const GlobalSettings& g = s.Global;
    const erp::ErpConnectionSettings& d = s.Database;
    const ServerSettings& c = s.Connection;
    std::vector<Entry> entries = {
        {kGlobal, "Interval", Int(g.Interval)},
        {kGlobal, "AutoActivate", Flag(g.AutoActivate)},
        {kGlobal, "SelectedGroup", Int(g.SelectedGroup)},
        {kGlobal, "LastCustomerRowVersion", Int(g.LastCustomerRowVersion)},
        {kGlobal, "LastSupplierRowVersion", Int(g.LastSupplierRowVersion)},
        {kGlobal, "BlockSize", Int(g.BlockSize)},
        {kDatabase, "Host", d.Host},
        {kDatabase, "Port", Int(d.Port)},
        {kDatabase, "Database", d.Database},
        {kDatabase, "Username", d.Username},
        {kDatabase, "Password", databasePassword},
        {kDatabase, "Driver", d.Driver},
        {kDatabase, "Encryption", std::string(erp::TlsModeName(d.Tls))},
        {kDatabase, "CaFile", d.CaFile},
        {kDatabase, "LoginTimeout", Int(d.LoginTimeoutSeconds)},
        {kDatabase, "QueryTimeout", Int(d.QueryTimeoutSeconds)},
        {kConnection, "Host", c.Host},
        {kConnection, "Username", c.Username},
        {kConnection, "Password", serverPassword},
        {kConnection, "ProtocolKind", Int(static_cast<int32_t>(c.Protocol))},
        {kConnection, "Port", Int(c.Port)},
        {kConnection, "ConnectTimeout", Int(c.ConnectTimeout)},
        {kConnection, "ReadTimeout", Int(c.ReadTimeout)},
        {kConnection, "PoolSize", Int(c.PoolSize)},
        {kConnection, "UseEncryption", Flag(c.UseEncryption)},
        {kConnection, "UseCompression", Flag(c.UseCompression)},
        {kConnection, "CaFile", c.CaFile},
        {kConnection, "PinnedSha256", c.PinnedSha256},
    };
    if (!withPasswords) std::erase_if(entries, [](const Entry& e) { return e.key == "Password"; });
    // Check every value before the first write, so that a bad one stores nothing.
    for (const Entry& e : entries)
        if (e.value.find_first_of("\r\n") != std::string::npos)
            throw common::AdrelonError("The setting \"" + std::string(e.key) + "\" of section \"" +
                                       std::string(e.section) + "\" contains a line break; nothing was saved.");
    common::TVynIniFile ini(fileName_);
    // Keys not listed, such as LanguageLocale and the Skin section, keep what the file has;
    // SaveLanguage and SaveSkin write those.
    for (const Entry& e : entries) ini.WriteString(e.section, e.key, e.value);
    // Passwords written here are in the file now, not in the keyring.
    if (withPasswords)
        for (std::string_view section : {kDatabase, kConnection})
            if (ini.ReadBool(section, kInKeyring, false)) ini.WriteString(section, kInKeyring, "0");
    // A single flush after every write; only then is the file restricted, since it may now hold
    // encoded passwords.
    SaveSettings(ini);
    MakePrivate(fileName_);
}

// Writes only LanguageLocale and leaves the file mode as it is.
void SettingsFile::SaveLanguage(std::string_view locale) const {
    common::TVynIniFile ini(fileName_);
    ini.WriteString(kGlobal, "LanguageLocale", locale);
    SaveSettings(ini);
}

void SettingsFile::SaveSkin(const SkinSettings& skin) const {
    common::TVynIniFile ini(fileName_);
    ini.WriteString(kSkin, "FileName", skin.FileName);
    ini.WriteString(kSkin, "Name", skin.Name);
    SaveSettings(ini);
}

// Returns false without writing when both stored texts already equal the new numbers; the
// comparison is by text, so a stored "07" against 7 is still rewritten.
bool SettingsFile::SaveRowVersions(int64_t customer, int64_t supplier) const {
    common::TVynIniFile ini(fileName_);
    if (ini.ReadString(kGlobal, "LastCustomerRowVersion", "") == Int(customer) &&
        ini.ReadString(kGlobal, "LastSupplierRowVersion", "") == Int(supplier))
        return false;
    ini.WriteInt64(kGlobal, "LastCustomerRowVersion", customer);
    ini.WriteInt64(kGlobal, "LastSupplierRowVersion", supplier);
    SaveSettings(ini);
    return true;
}

// Line breaks are rejected before any key is loaded or any file is opened.
void SettingsFile::SavePassword(PasswordKind kind, std::string_view password) const {
    if (password.find_first_of("\r\n") != std::string_view::npos)
        throw common::AdrelonError("A password cannot contain a line break.");
    std::string encoded;
    // An empty password is stored as an empty value, without loading or creating the key.
    if (!password.empty()) encoded = rpc::EncodeString(password, rpc::LoadOrCreateSystemKey(keyFolder_));
    common::TVynIniFile ini(fileName_);
    ini.WriteString(SectionOf(kind), "Password", encoded);
    // The keyring flag is cleared only when it is set, so a file without it gains no new key.
    if (ini.ReadBool(SectionOf(kind), kInKeyring, false)) ini.WriteString(SectionOf(kind), kInKeyring, "0");
    SaveSettings(ini);
    MakePrivate(fileName_);
}

// Sets the keyring flag and empties the stored Password, which is the state PasswordPlaceOf
// reports as Keyring.
void SettingsFile::MarkPasswordInKeyring(PasswordKind kind) const {
    common::TVynIniFile ini(fileName_);
    ini.WriteString(SectionOf(kind), kInKeyring, "1");
    ini.WriteString(SectionOf(kind), "Password", "");
    SaveSettings(ini);
    MakePrivate(fileName_);
}

PasswordPlace SettingsFile::PasswordPlaceOf(PasswordKind kind) const {
    const common::TVynIniFile ini(fileName_);
    // The keyring flag wins even if a Password value is still stored.
    if (ini.ReadBool(SectionOf(kind), kInKeyring, false)) return PasswordPlace::Keyring;
    return ini.ReadString(SectionOf(kind), "Password", "").empty() ? PasswordPlace::None : PasswordPlace::SettingsFile;
}

// Unlike Load, a missing key file or a decoding error throws here instead of being reported.
std::string SettingsFile::LoadPassword(PasswordKind kind) const {
    const common::TVynIniFile ini(fileName_);
    const std::string stored = ini.ReadString(SectionOf(kind), "Password", "");
    if (stored.empty()) return {};
    const std::optional<std::string> key = rpc::LoadSystemKey(keyFolder_);
    if (!key) throw common::AdrelonError("Cannot decode string with system password");
    return rpc::DecodeString(stored, *key);
}

// settings is changed in memory only after the file and the logs have changed; a throw leaves it
// untouched.
void ResetSynchronisation(const SettingsFile& file, AdrelonSettings& settings, const std::string& folder) {
    // The stored watermarks are read first so that a failed reset can write them back.
    const GlobalSettings stored = file.Load().Global;
    // Runs before the try: if this write throws, no log has been moved yet.
    file.SaveRowVersions(0, 0);
    std::string base = folder;
    // Example: "/data" and "/data/" both give base "/data/"; an empty folder leaves the names
    // relative.
    if (!base.empty() && base.back() != '/') base.push_back('/');
    // The logs move aside first, each in one rename; one that cannot move undoes the others
    // and the watermarks, so that a failed reset leaves everything as it was.
    std::vector<std::pair<std::string, std::string>> aside;
    try {
        for (std::string_view name : {kCustomerLogName, kSupplierLogName, kCustomerRetryName, kSupplierRetryName}) {
            const std::string log = base + std::string(name);
            // Each log and its journal are moved separately; either may exist without the other.
            for (const std::string& path : {log, sync::TVynSyncLog::JournalName(log)}) {
                struct stat st {};
                // lstat looks at a symbolic link itself, so a link is moved rather than its
                // target; a path that does not exist is skipped.
                if (::lstat(path.c_str(), &st) != 0) continue;
                // Renaming to a ".reset" name keeps each file recoverable until every move has
                // succeeded.
                const std::string moved = path + ".reset";
                if (::rename(path.c_str(), moved.c_str()) != 0)
                    throw common::EFileError("Cannot delete " + path + ": " + std::strerror(errno) + ".");
                aside.emplace_back(path, moved);
            }
        }
    } catch (const std::exception& error) {
        // Moves the files back in the reverse order of the moves.
        for (auto it = aside.rbegin(); it != aside.rend(); ++it) ::rename(it->second.c_str(), it->first.c_str());
        // Restores the watermarks read before the reset, then throws again with a message that
        // names the reset.
        file.SaveRowVersions(stored.LastCustomerRowVersion, stored.LastSupplierRowVersion);
        throw common::EFileError(std::string("The synchronisation was not reset: ") + error.what());
    }
    // Deletion happens only after every move has succeeded.
    for (const auto& [path, moved] : aside) common::DeleteFileSafe(moved); // a leftover is never read
    // The caller's in-memory settings now match the zeroed file, so a later Save does not write
    // the old watermarks back.
    settings.Global.LastCustomerRowVersion = 0;
    settings.Global.LastSupplierRowVersion = 0;
}

} // namespace adrelon::sync
