#pragma once
// The single-instance check.

#include <string>

namespace adrelon::common {

// True for the first process of the user that asks with this name: a lock file in
// $XDG_RUNTIME_DIR (else the data folder) held with flock until the process ends.
// Throws EFileError when the lock file cannot be opened.
bool IsFirstInstance(const std::string& name);

} // namespace adrelon::common
