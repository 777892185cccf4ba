/*
 * Turns a code and message reported by the server into the matching exception, clamping the code
 * to 32 bits.
 */
#include "rpc/vyn_rpcerror.h"

#include <limits>

namespace adrelon::rpc {

namespace {

int32_t ClampToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

void RaiseRpcError(int64_t wireCode, const std::string& message) {
    // The test is strictly above 700, so 705 gives a user error with code 5, while exactly 700
    // stays EVynRpcError with code 700.
    if (wireCode > kRpcUserErrorBase) throw EVynRpcUserError(message, ClampToInt32(wireCode - kRpcUserErrorBase));
    throw EVynRpcError(message, ClampToInt32(wireCode));
}

} // namespace adrelon::rpc
