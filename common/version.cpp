/*
 * Reports the version the build sets through the ADRELON_VERSION_* macros, as numbers or as text.
 */
#include "common/version.h"

namespace adrelon::common {

VersionNumbers GetFileVersionNumbers() {
    return {ADRELON_VERSION_MAJOR, ADRELON_VERSION_MINOR, ADRELON_VERSION_PATCH, ADRELON_VERSION_BUILD};
}

std::string GetFileVersionText(bool dotted) {
    const VersionNumbers v = GetFileVersionNumbers();
    const std::string head = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release);
    return dotted ? head + "." + std::to_string(v.build) : head + " build " + std::to_string(v.build);
}

std::string ProgramVersion() {
    const VersionNumbers v = GetFileVersionNumbers();
    // The same three parts as GetFileVersionText, without the build number.
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.release);
}

} // namespace adrelon::common
