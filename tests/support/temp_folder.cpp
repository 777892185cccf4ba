/*
 * Creates a private folder on construction and deletes it with its contents on destruction,
 * ignoring removal errors.
 */
#include "tests/support/temp_folder.h"

#include <filesystem>

#include "common/files.h"

namespace adrelon::testing {

TempFolder::TempFolder(std::string_view prefix) : path_(adrelon::common::CreatePrivateTempFolder(prefix)) {
    if (!path_.ends_with('/')) path_ += '/';
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace adrelon::testing
