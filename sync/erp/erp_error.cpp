/*
 * Builds ErpError, passing the message to the common base error and keeping the kind, SQLSTATE and
 * native error for callers.
 */
#include "sync/erp/erp_error.h"

#include <utility>

namespace adrelon::erp {

ErpError::ErpError(ErpErrorKind kind, const std::string& message, std::string sqlState, long nativeError)
    : common::AdrelonError(message), kind_(kind), sqlState_(std::move(sqlState)), nativeError_(nativeError) {}

} // namespace adrelon::erp
