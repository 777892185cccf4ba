#pragma once
// Folders the program works in, and small file operations. Paths are UTF-8; folder
// results end with "/".

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace adrelon::common {

// Name of the vendor folder below the user's configuration folder.
inline constexpr std::string_view kVendorFolderName = "KALMIRODE";

// $XDG_CONFIG_HOME, else ~/.config, with a trailing slash. Throws EFileError when neither
// is known (no relative fallback).
std::string GetConfigHome();
// $TMPDIR, else /tmp/, with a trailing slash.
std::string GetTempFolder();
// GetConfigHome() + "KALMIRODE/".
std::string GetAppDataFolder();

// The folder for settings and logs, created 0700 if missing. base (empty: the folder of the
// running program) decides whether an installation beside the groupware client gets a
// sub-folder of its own. Throws EFileError "Cannot create directory: <folder>.".
std::string GetDataFolder(const std::string& base = {});

// GetDataFolder(base) + the file-name part of name with its extension changed to ".ini".
std::string IniFileName(std::string_view name, const std::string& base = {});

// name made fit for a file name: control and reserved characters (and the euro sign)
// dropped; slashToDash turns "/" and "\" into "-"; keepLastDotOnly drops every full stop but
// the last (and "!" ";"). Text that is not UTF-8 is read as Windows-1252; the result is
// UTF-8. Longer than 255 bytes: cut at a character boundary to at most 255, keeping the
// extension whole.
std::string SanitizeFileName(std::string_view name, bool slashToDash, bool keepLastDotOnly);

// The folder of the running program, with a trailing slash.
std::string GetProgramFolder();

// A new private folder (0700, unpredictable name) below GetTempFolder(), with a trailing
// slash. Throws EFileError when it cannot be made.
std::string CreatePrivateTempFolder(std::string_view prefix = "adrelon-");

// The folder part of a file name, without the final slash: "." for a bare name, "/" at the root.
std::string FolderOf(const std::string& fileName);

// The whole file. Throws EFileError naming the path when it cannot be opened or read, is not
// a regular file (a FIFO or a folder is refused without waiting) or is larger than maxSize.
std::string LoadFileToString(const std::string& fileName, size_t maxSize = SIZE_MAX);

// Replaces the file atomically with data: a temporary file in the same folder, flushed to
// disk, then renamed over it. A new file gets mode; an existing one keeps its mode. Throws
// EFileError naming fileName and the system's reason when it cannot be written (the old file
// then stays as it was).
void SaveStringToFile(const std::string& fileName, std::string_view data, mode_t mode = 0600);

// Copies all bytes. Throws EFileError naming the path and the reason when the source cannot
// be read (a missing source included) or the destination cannot be written.
void CopyFileContents(const std::string& source, const std::string& destination);

// Removes a file (a link itself, never its target); false on failure.
bool DeleteFileSafe(const std::string& fileName);

// Creates every missing folder on path with mode; false on failure.
bool ForceFolder(const std::string& path, mode_t mode = 0700);

// Appends the full path of every file (not folder) in folder whose name matches mask.
void ListFiles(const std::string& folder, std::string_view mask, std::vector<std::string>& files);

// Masks as fnmatch(3) reads them: "*", "?" and "[...]" sets ("[!...]" and "[^...]" negate),
// compared byte by byte without regard to ASCII case, whatever the locale. "/" and a leading
// "." are ordinary characters, and so is "\".
bool MatchesMask(std::string_view name, std::string_view mask);
bool MatchesAnyMask(std::string_view name, const std::vector<std::string>& masks);

// Deletes the entries of folder except those matching a mask, then tries to remove the
// folder itself. Links are removed, never followed. True when no deletion failed.
bool DeleteFolderExcept(const std::string& folder, bool recursive, const std::vector<std::string>& masks);
bool DeleteFolder(const std::string& folder, bool recursive);

} // namespace adrelon::common
