#pragma once
// The program's own version, set by the build.

#include <cstdint>
#include <string>

namespace adrelon::common {

struct VersionNumbers {
    uint16_t major = 0, minor = 0, release = 0, build = 0;
};

VersionNumbers GetFileVersionNumbers();
// "1.2.3.4" when dotted, else "1.2.3 build 4".
std::string GetFileVersionText(bool dotted);
// The project's version, "1.2.3": what the package, both programs' --version and the about box say.
std::string ProgramVersion();

} // namespace adrelon::common
