#pragma once
// Encoding of the passwords stored in the settings file. The key is a random secret made
// once per installation and kept in a file of the data folder that only the user can read;
// no key is built into the program.

#include <optional>
#include <string>
#include <string_view>

namespace adrelon::rpc {

// Name of the key file in the data folder.
inline constexpr std::string_view kSystemKeyFileName = "Adrelon.key";

// The installation's key from folder, made (0600, from the system's random source) when it
// does not exist yet. A key file others can read is made private (0600) first. Throws
// EFileError when it cannot be read, made or made private.
std::string LoadOrCreateSystemKey(const std::string& folder);
// The installation's key from folder; none when the key file does not exist. Throws
// EFileError when it cannot be read or is damaged.
std::optional<std::string> LoadSystemKey(const std::string& folder);

// Empty text stays empty. Throws AdrelonError "Cannot encode string with system password: <reason>".
std::string EncodeString(std::string_view clear, const std::string& key);
// Empty text stays empty. Throws AdrelonError "Cannot decode string with system password".
std::string DecodeString(std::string_view encoded, const std::string& key);

} // namespace adrelon::rpc
