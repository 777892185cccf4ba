#pragma once
// Checks that a file error names the path and the system's reason, in its parts and its text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/error.h"

inline void ExpectFileError(const adrelon::common::EFileError& e, const std::string& path, int error) {
    const std::string message = e.what();
    EXPECT_EQ(e.Path(), path);
    EXPECT_EQ(e.Reason(), std::strerror(error));
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(error)), std::string::npos) << message;
}
