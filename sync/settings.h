#pragma once
// The program's settings as stored in the settings file "Adrelon.ini": every key with its
// section, default and range, loading and saving through the INI store, the stored
// passwords' encoding, and the synchronisation reset. No user interface here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/rpc_format.h"
#include "sync/erp/erp_settings.h"

namespace adrelon::sync {

// Section "Global".
struct GlobalSettings {
    int32_t Interval = 5; // minutes, at least 1
    bool AutoActivate = false;
    int32_t SelectedGroup = 0; // 0: all groups
    int64_t LastCustomerRowVersion = 0;
    int64_t LastSupplierRowVersion = 0;
    int32_t BlockSize = 128; // records of each kind per run, 0: all
    std::string LanguageLocale = "de_DE";
};

// Section "Skin".
struct SkinSettings {
    std::string FileName = "KALMIRODE.skinres"; // empty: no skin
    std::string Name = "KALMIRODE";
};

// Section "Connection": the groupware server.
struct ServerSettings {
    std::string Host;
    std::string Username;                                       // at most 32 characters in the window
    std::string Password;                                       // clear text in memory only
    rpc::TVynRpcFormat Protocol = rpc::TVynRpcFormat::rfBinary; // "ProtocolKind"
    int32_t Port = 9000;                                        // 0 to 65535
    int32_t ConnectTimeout = 10;                                // seconds, 0 to 86400 (0: the transport's default)
    int32_t ReadTimeout = 60;                                   // seconds, 0 to 86400 (0: the transport's default)
    int32_t PoolSize = 4;                                       // 1 to 64
    bool UseEncryption = true;
    bool UseCompression = false;
    std::string CaFile;       // extra CA certificates (PEM) for TLS
    std::string PinnedSha256; // fingerprint of a self-signed server certificate
};

// Everything in the settings file. Section "Database" is the ERP's SQL Server.
struct AdrelonSettings {
    GlobalSettings Global;
    SkinSettings Skin;
    erp::ErpConnectionSettings Database;
    ServerSettings Connection;
};

// Ranges of the numeric settings.
inline constexpr int32_t kMinInterval = 1;
inline constexpr int32_t kMinBlockSize = 0;
inline constexpr int32_t kMaxTimeoutSeconds = 86400;
inline constexpr int32_t kMinPoolSize = 1;
inline constexpr int32_t kMaxPoolSize = 64;
inline constexpr int32_t kMaxLoginTextLength = 32;

// A value that could not be read; the setting kept its default.
struct SettingsProblem {
    std::string Section;
    std::string Key;
    std::string Message;
};

// Which stored password.
enum class PasswordKind { Server, Database };

// Where a password is kept, as the settings file records it.
enum class PasswordPlace {
    None,         // nowhere: the password is empty
    SettingsFile, // encoded in the key "Password" of its section
    Keyring,      // in the user's keyring; the section's "PasswordInKeyring" is 1
};

// Whether SettingsFile::Save writes the two "Password" keys.
enum class PasswordKeys { Write, Keep };

// The settings file and the key that encodes its passwords. Every operation opens the file
// afresh; writes go through the INI store, which merges them with other writers' changes.
class SettingsFile {
public:
    // fileName: the settings file; keyFolder: where the installation's password key lives
    // (made there when the first password is saved).
    SettingsFile(std::string fileName, std::string keyFolder);

    // The normal settings file and key folder of this user (the data folder).
    static SettingsFile Default();

    // Reads every key; missing or unreadable numbers give the defaults, numbers out of
    // range are brought into range, a text is cut at a NUL character; every value replaced
    // so (a missing key aside) is reported in problems, naming the key and what is used. A password that cannot be
    // decoded (or whose key file is missing) stays empty and is reported in problems; the other settings load all the
    // same. Writes nothing.
    AdrelonSettings Load(std::vector<SettingsProblem>* problems = nullptr) const;

    // The settings window's save: writes every key of its pages, or none: values are checked
    // and both passwords encoded before anything is written, and the file is replaced in one
    // piece. The language and the skin are left to SaveLanguage and SaveSkin, so that a save
    // from an older copy keeps a newer choice. With PasswordKeys::Keep the passwords and
    // their places are left as they are (the password store writes them). Throws AdrelonError
    // (bad value, encoding) or EFileError (the file cannot be written).
    void Save(const AdrelonSettings& settings, PasswordKeys passwords = PasswordKeys::Write) const;

    // The language menu's key, Global/LanguageLocale.
    void SaveLanguage(std::string_view locale) const;
    // The skin menu's keys, Skin/FileName and Skin/Name.
    void SaveSkin(const SkinSettings& skin) const;

    // Writes only the two row-version watermarks; leaves the file alone (false) when it holds
    // these values already.
    bool SaveRowVersions(int64_t customer, int64_t supplier) const;

    // Stores one password, encoded (an empty one as none), and names the file as its place.
    // Save and SavePassword leave the file readable by the user only.
    void SavePassword(PasswordKind kind, std::string_view password) const;
    // Names the keyring as the password's place and removes the file's copy, in one write.
    void MarkPasswordInKeyring(PasswordKind kind) const;
    // Where the file says the password of kind is. Reads the file; writes nothing.
    PasswordPlace PasswordPlaceOf(PasswordKind kind) const;
    // The password of kind as the file holds it (empty when none). Throws AdrelonError when
    // the stored copy cannot be decoded.
    std::string LoadPassword(PasswordKind kind) const;

    const std::string& FileName() const { return fileName_; }
    const std::string& KeyFolder() const { return keyFolder_; }

private:
    std::string fileName_;
    std::string keyFolder_;
};

// Names of the sync logs in the data folder.
inline constexpr std::string_view kCustomerLogName = "CustomerSync.log";
inline constexpr std::string_view kSupplierLogName = "SupplierSync.log";
// Names of the retry lists beside them.
inline constexpr std::string_view kCustomerRetryName = "CustomerSync.retry";
inline constexpr std::string_view kSupplierRetryName = "SupplierSync.retry";

// The synchronisation reset: both watermarks to 0 (in settings and stored in file), then both
// sync logs and both retry lists with their journals deleted from folder (a missing file is
// fine). The next run reads every record again and creates every contact anew. The watermarks
// go first, so an interrupted reset leaves the old logs in use, never duplicates. When a log
// cannot be removed, nothing is reset: the logs and the stored watermarks stay as they were
// and EFileError says that the synchronisation was not reset, and why.
void ResetSynchronisation(const SettingsFile& file, AdrelonSettings& settings, const std::string& folder);

} // namespace adrelon::sync
