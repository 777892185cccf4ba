#pragma once
// Errors that the server or the transport reports, with the server's numeric code.

#include <cstdint>
#include <string>

#include "common/error.h"

namespace adrelon::rpc {

// A transport or server error; Code is the server's code (or an HTTP status).
class EVynRpcError : public common::AdrelonError {
public:
    EVynRpcError(const std::string& message, int32_t code) : common::AdrelonError(message), code_(code) {}
    int32_t Code() const { return code_; }

private:
    int32_t code_;
};

// An error the server's API reports about the caller's request (for example an item that
// no longer exists). Its code is the wire code less 700.
class EVynRpcUserError : public EVynRpcError {
public:
    using EVynRpcError::EVynRpcError;
};

// Codes above this on the wire are user errors.
inline constexpr int64_t kRpcUserErrorBase = 700;

// Raises the error for a code and message reported by the server: a code up to 700 gives
// EVynRpcError with that code, a code above 700 gives EVynRpcUserError with code - 700.
[[noreturn]] void RaiseRpcError(int64_t wireCode, const std::string& message);

} // namespace adrelon::rpc
