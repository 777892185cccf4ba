#pragma once
// The command line of adrelon-sync.

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace adrelon::cli {

enum class RunMode { Service, Once, DryRun, TestConnections, Reset, Status, SetPassword, Help, Version };

struct Options {
    RunMode Mode = RunMode::Service;
    std::string SettingsFile;    // empty: the user's settings file
    std::string PasswordKind;    // --set-password: "server" or "database"
    bool InFile = false;         // --set-password into the settings file, not the keyring
    bool Json = false;           // summaries as one JSON object
    bool Yes = false;            // --reset without asking
    std::optional<int> Interval; // --interval: seconds between runs of the service
};

// Arguments the program cannot use; the message says which and why.
class UsageError : public common::AdrelonError {
public:
    using common::AdrelonError::AdrelonError;
};

// The options of args (without the program name). Throws UsageError.
Options ParseOptions(const std::vector<std::string>& args);

// The help text.
const char* UsageText();

} // namespace adrelon::cli
