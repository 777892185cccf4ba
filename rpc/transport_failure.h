#pragma once
// Turns failures of the network layer into the RPC errors the callers of a client see.

#include <string>
#include <string_view>

#include "rpc/rpc_format.h"
#include "rpc/transport/transport_error.h"
#include "rpc/transport/transport_settings.h"
#include "rpc/vyn_rpcerror.h"

namespace adrelon::rpc {

// An error the server reported (kind Server) raises the RPC error of its code: codes above
// 700 as EVynRpcUserError with the code less 700. A bad HTTP answer raises EVynRpcError with
// the HTTP status as its code; any other failure EVynRpcError with code 0. The transport's
// message, which says what failed and where, is kept.
[[noreturn]] void RaiseTransportFailure(const transport::TransportError& error);

// An answer to method that could not be read (error is the reader's): throws AdrelonError with
// the reader's message followed by the server, the size of the answer and what to check.
[[noreturn]] void RaiseUnreadableAnswer(const std::exception& error, const transport::TransportSettings& settings,
                                        TVynRpcFormat format, std::string_view method, size_t bytes);

// Runs a transport operation and raises its failures as RPC errors.
template <typename Operation> auto WithRpcErrors(Operation operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (const transport::TransportError& e) {
        RaiseTransportFailure(e);
    }
}

} // namespace adrelon::rpc
