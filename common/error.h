#pragma once
// Exceptions of the shared utilities. Every message is fit to be shown to the user.

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace adrelon::common {

// Base of the program's own errors.
class AdrelonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not a number of the expected form.
class ConvertError : public AdrelonError {
public:
    using AdrelonError::AdrelonError;
};

// A file or folder operation that failed; the message names the path and the cause.
class EFileError : public AdrelonError {
public:
    using AdrelonError::AdrelonError;
    // "<action> <path>: <the system's text for error>."; Path() and Reason() give the parts.
    EFileError(std::string_view action, const std::string& path, int error)
        : EFileError(std::string(action) + " " + path + ": " + std::strerror(error) + ".", path, std::strerror(error)) {
    }
    // message as given, with the path and the system's reason kept apart.
    EFileError(const std::string& message, std::string path, std::string reason)
        : AdrelonError(message), path_(std::move(path)), reason_(std::move(reason)) {}

    // The file or folder concerned; empty when the message alone names it.
    const std::string& Path() const { return path_; }
    // The system's text for the cause; empty when the message alone gives it.
    const std::string& Reason() const { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

// A malformed, truncated or oversized compressed stream.
class CompressionError : public AdrelonError {
public:
    using AdrelonError::AdrelonError;
};

} // namespace adrelon::common
