#pragma once
// A private folder for the user's configuration and temporary files of one test
// (XDG_CONFIG_HOME and TMPDIR point into it); both variables are restored afterwards, so
// that the next test of the same process starts from the real ones.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace adrelon::uitest {

class UserEnvironment {
public:
    UserEnvironment() {
        std::filesystem::create_directories(folder_.Path() + "tmp");
        Set("XDG_CONFIG_HOME", folder_.Path() + "config");
        Set("TMPDIR", folder_.Path() + "tmp/");
    }
    ~UserEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    UserEnvironment(const UserEnvironment&) = delete;
    UserEnvironment& operator=(const UserEnvironment&) = delete;

    std::string Path() const { return folder_.Path(); }
    // The entries of the temporary folder.
    std::vector<std::string> TempEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path() + "tmp"))
            names.push_back(entry.path().string());
        return names;
    }

private:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }

    adrelon::testing::TempFolder folder_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace adrelon::uitest
