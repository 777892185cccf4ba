#pragma once

#include <string>

#include "common/error.h"

namespace adrelon::erp {

// What an ERP database operation was doing when it failed.
enum class ErpErrorKind {
    Connect,    // the server could not be reached (network, TLS, driver)
    Login,      // the server refused the user name or password
    Database,   // the database does not exist or may not be opened
    Statement,  // the server rejected or failed a statement
    Timeout,    // login or statement took longer than its timeout
    Cancelled,  // the statement was cancelled from another thread
    Conversion, // a field's value cannot be read as the type asked for
    Usage,      // a caller error: bad settings, unknown field or parameter
};

// Raised by every failing ERP database operation; what() is fit for the user and never
// contains the password or the connection string.
class ErpError : public common::AdrelonError {
public:
    ErpError(ErpErrorKind kind, const std::string& message, std::string sqlState = {}, long nativeError = 0);

    ErpErrorKind Kind() const noexcept { return kind_; }
    // The first diagnostic's SQLSTATE ("08001", "42S02", ...), empty when none.
    const std::string& SqlState() const noexcept { return sqlState_; }
    // The server's message number (18456, 4060, 208, ...), 0 when none.
    long NativeError() const noexcept { return nativeError_; }

private:
    ErpErrorKind kind_;
    std::string sqlState_;
    long nativeError_;
};

} // namespace adrelon::erp
