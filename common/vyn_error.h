#pragma once
// Exceptions of the shared utilities. Every message is fit to be shown to the user.

#include <stdexcept>
#include <string>

namespace vyn {

// Base of the program's own errors.
class EVynError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not a number of the expected form.
class EConvertError : public EVynError {
public:
    using EVynError::EVynError;
};

// A file or folder operation that failed; the message names the path and the cause.
class EFileError : public EVynError {
public:
    using EVynError::EVynError;
};

// A malformed, truncated or oversized compressed stream.
class ECompressionError : public EVynError {
public:
    using EVynError::EVynError;
};

} // namespace vyn
