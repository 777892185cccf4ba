#include "sync/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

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

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return std::clamp(value, low, high); }

// One key and its value as written.
struct Entry {
    std::string_view section;
    std::string_view key;
    std::string value;
};

std::string Int(int64_t v) { return std::to_string(v); }

// The settings file holds the encoded passwords: only the user may read it.
void MakePrivate(const std::string& fileName) {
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
        if (e.Path() != ini.FileName() || e.Reason().empty()) throw;
        throw common::EFileError("Cannot write the settings file " + e.Path() + ": " + e.Reason() + ".", e.Path(),
                                 e.Reason());
    }
}

} // namespace

SettingsFile::SettingsFile(std::string fileName, std::string keyFolder)
    : fileName_(std::move(fileName)), keyFolder_(std::move(keyFolder)) {}

SettingsFile SettingsFile::Default() { return SettingsFile(common::IniFileName("Adrelon"), common::GetDataFolder()); }

AdrelonSettings SettingsFile::Load(std::vector<SettingsProblem>* problems) const {
    const common::TVynIniFile ini(fileName_);
    AdrelonSettings s;
    const auto report = [&](std::string_view section, std::string_view key, std::string message) {
        if (problems) problems->push_back({std::string(section), std::string(key), std::move(message)});
    };
    std::string key;
    bool keyLoaded = false;
    const auto password = [&](std::string_view section) -> std::string {
        const std::string stored = ini.ReadString(section, "Password", "");
        if (stored.empty()) return {};
        try {
            if (!keyLoaded) {
                // A load writes nothing: without the key file, no password can be decoded.
                const std::optional<std::string> existing = rpc::LoadSystemKey(keyFolder_);
                if (!existing) throw common::AdrelonError("Cannot decode string with system password");
                key = *existing;
                keyLoaded = true;
            }
            return rpc::DecodeString(stored, key);
        } catch (const std::exception& e) {
            report(section, "Password",
                   std::string(e.what()) + " (section \"" + std::string(section) + "\"); enter the password again.");
            return {};
        }
    };

    GlobalSettings& g = s.Global;
    g.Interval = std::max(ini.ReadInteger(kGlobal, "Interval", g.Interval), kMinInterval);
    g.AutoActivate = ini.ReadBool(kGlobal, "AutoActivate", g.AutoActivate);
    g.SelectedGroup = ini.ReadInteger(kGlobal, "SelectedGroup", g.SelectedGroup);
    g.LastCustomerRowVersion = ini.ReadInt64(kGlobal, "LastCustomerRowVersion", 0);
    g.LastSupplierRowVersion = ini.ReadInt64(kGlobal, "LastSupplierRowVersion", 0);
    g.BlockSize = std::max(ini.ReadInteger(kGlobal, "BlockSize", g.BlockSize), kMinBlockSize);
    g.LanguageLocale = ini.ReadString(kGlobal, "LanguageLocale", g.LanguageLocale);

    s.Skin.FileName = ini.ReadString(kSkin, "FileName", s.Skin.FileName);
    s.Skin.Name = ini.ReadString(kSkin, "Name", s.Skin.Name);

    erp::ErpConnectionSettings& d = s.Database;
    d.Host = ini.ReadString(kDatabase, "Host", d.Host);
    d.Port = Clamp(ini.ReadInteger(kDatabase, "Port", d.Port), 1, 65535);
    d.Database = ini.ReadString(kDatabase, "Database", d.Database);
    d.Username = ini.ReadString(kDatabase, "Username", d.Username);
    d.Password = password(kDatabase);
    d.Driver = ini.ReadString(kDatabase, "Driver", d.Driver);
    const std::string encryption = ini.ReadString(kDatabase, "Encryption", erp::TlsModeName(d.Tls));
    if (auto mode = erp::ParseTlsMode(encryption))
        d.Tls = *mode;
    else
        report(kDatabase, "Encryption",
               "Unknown encryption \"" + encryption + "\"; use off, request or require. \"request\" is used.");
    d.CaFile = ini.ReadString(kDatabase, "CaFile", d.CaFile);
    d.LoginTimeoutSeconds = Clamp(ini.ReadInteger(kDatabase, "LoginTimeout", 0), 0, kMaxTimeoutSeconds);
    d.QueryTimeoutSeconds = Clamp(ini.ReadInteger(kDatabase, "QueryTimeout", 0), 0, kMaxTimeoutSeconds);

    ServerSettings& c = s.Connection;
    c.Host = ini.ReadString(kConnection, "Host", c.Host);
    c.Username = ini.ReadString(kConnection, "Username", c.Username);
    c.Password = password(kConnection);
    const int32_t protocol = ini.ReadInteger(kConnection, "ProtocolKind", 0);
    c.Protocol = rpc::RpcFormatFromNumber(protocol);
    if (protocol != static_cast<int32_t>(c.Protocol))
        report(kConnection, "ProtocolKind",
               "Unknown protocol kind " + std::to_string(protocol) + "; use 0 (RPCP), 1 (XML-RPC) or 2 (JSON-RPC). " +
                   std::string(rpc::RpcFormatName(c.Protocol)) + " is used.");
    c.UseEncryption = ini.ReadBool(kConnection, "UseEncryption", c.UseEncryption);
    c.UseCompression = ini.ReadBool(kConnection, "UseCompression", c.UseCompression);
    c.Port = Clamp(ini.ReadInteger(kConnection, "Port", c.Port), 0, 65535);
    c.ConnectTimeout = Clamp(ini.ReadInteger(kConnection, "ConnectTimeout", c.ConnectTimeout), 0, kMaxTimeoutSeconds);
    c.ReadTimeout = Clamp(ini.ReadInteger(kConnection, "ReadTimeout", c.ReadTimeout), 0, kMaxTimeoutSeconds);
    c.PoolSize = Clamp(ini.ReadInteger(kConnection, "PoolSize", c.PoolSize), kMinPoolSize, kMaxPoolSize);
    c.CaFile = ini.ReadString(kConnection, "CaFile", c.CaFile);
    c.PinnedSha256 = ini.ReadString(kConnection, "PinnedSha256", c.PinnedSha256);
    return s;
}

void SettingsFile::Save(const AdrelonSettings& s) const {
    // Encode first: a failure here leaves the file untouched.
    std::string databasePassword, serverPassword;
    if (!s.Database.Password.empty() || !s.Connection.Password.empty()) {
        const std::string key = rpc::LoadOrCreateSystemKey(keyFolder_);
        databasePassword = rpc::EncodeString(s.Database.Password, key);
        serverPassword = rpc::EncodeString(s.Connection.Password, key);
    }
    const GlobalSettings& g = s.Global;
    const erp::ErpConnectionSettings& d = s.Database;
    const ServerSettings& c = s.Connection;
    const std::vector<Entry> entries = {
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
    // Check every value before the first write, so that a bad one stores nothing.
    for (const Entry& e : entries)
        if (e.value.find_first_of("\r\n") != std::string::npos)
            throw common::AdrelonError("The setting \"" + std::string(e.key) + "\" of section \"" +
                                       std::string(e.section) + "\" contains a line break; nothing was saved.");
    common::TVynIniFile ini(fileName_);
    for (const Entry& e : entries) ini.WriteString(e.section, e.key, e.value);
    SaveSettings(ini);
    MakePrivate(fileName_);
}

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

void SettingsFile::SavePassword(PasswordKind kind, std::string_view password) const {
    if (password.find_first_of("\r\n") != std::string_view::npos)
        throw common::AdrelonError("A password cannot contain a line break.");
    std::string encoded;
    if (!password.empty()) encoded = rpc::EncodeString(password, rpc::LoadOrCreateSystemKey(keyFolder_));
    common::TVynIniFile ini(fileName_);
    ini.WriteString(kind == PasswordKind::Server ? kConnection : kDatabase, "Password", encoded);
    SaveSettings(ini);
    MakePrivate(fileName_);
}

void ResetSynchronisation(const SettingsFile& file, AdrelonSettings& settings, const std::string& folder) {
    settings.Global.LastCustomerRowVersion = 0;
    settings.Global.LastSupplierRowVersion = 0;
    file.SaveRowVersions(0, 0);
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base.push_back('/');
    for (std::string_view name : {kCustomerLogName, kSupplierLogName, kCustomerRetryName, kSupplierRetryName}) {
        const std::string log = base + std::string(name);
        for (const std::string& path : {log, sync::TVynSyncLog::JournalName(log)}) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            if (!common::DeleteFileSafe(path))
                throw common::EFileError("Cannot delete " + path + ": " + std::strerror(errno) + ".");
        }
    }
}

} // namespace adrelon::sync
