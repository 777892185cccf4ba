#pragma once
// A private temporary folder for one test or test suite.

#include <string>
#include <string_view>

namespace adrelon::testing {

// A fresh folder only the user can enter, removed with its contents when the object goes away.
class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "adrelon-test-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, ending with "/".
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace adrelon::testing
