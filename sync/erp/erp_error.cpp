#include "sync/erp/erp_error.h"

#include <utility>

namespace adrelon {

ErpError::ErpError(ErpErrorKind kind, const std::string& message, std::string sql_state,
                   long native_error)
    : std::runtime_error(message),
      kind_(kind),
      sql_state_(std::move(sql_state)),
      native_error_(native_error) {}

}  // namespace adrelon
