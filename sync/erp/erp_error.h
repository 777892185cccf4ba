#pragma once

#include <stdexcept>
#include <string>

namespace adrelon {

// What an ERP database operation was doing when it failed.
enum class ErpErrorKind {
  ekConnect,    // the server could not be reached (network, TLS, driver)
  ekLogin,      // the server refused the user name or password
  ekDatabase,   // the database does not exist or may not be opened
  ekStatement,  // the server rejected or failed a statement
  ekTimeout,    // login or statement took longer than its timeout
  ekCancelled,  // the statement was cancelled from another thread
  ekConversion, // a field's value cannot be read as the type asked for
  ekUsage,      // a caller error: bad settings, unknown field or parameter
};

// Raised by every failing ERP database operation; what() is fit for the user and never
// contains the password or the connection string.
class ErpError : public std::runtime_error {
 public:
  ErpError(ErpErrorKind kind, const std::string& message, std::string sql_state = {},
           long native_error = 0);

  ErpErrorKind Kind() const noexcept { return kind_; }
  // The first diagnostic's SQLSTATE ("08001", "42S02", ...), empty when none.
  const std::string& SqlState() const noexcept { return sql_state_; }
  // The server's message number (18456, 4060, 208, ...), 0 when none.
  long NativeError() const noexcept { return native_error_; }

 private:
  ErpErrorKind kind_;
  std::string sql_state_;
  long native_error_;
};

}  // namespace adrelon
