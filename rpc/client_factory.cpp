/*
 * Maps each TVynRpcFormat value to a new client of the matching protocol class, returned as an
 * owning pointer; a value outside the three handled cases leaves the switch and raises
 * AdrelonError naming its number.
 */
#include "rpc/client_factory.h"

#include <string>

#include "common/error.h"
#include "rpc/vyn_jsonclient.h"
#include "rpc/vyn_rpcpclient.h"
#include "rpc/vyn_xmlrpcclient.h"

namespace adrelon::rpc {

std::unique_ptr<TVynRpcClient> CreateRpcClient(TVynRpcFormat protocolKind) {
    switch (protocolKind) {
    case TVynRpcFormat::rfBinary: return std::make_unique<TVynRpcpClient>();
    case TVynRpcFormat::rfXmlRpc: return std::make_unique<TVynXmlRpcClient>();
    case TVynRpcFormat::rfJsonRpc: return std::make_unique<TVynJsonClient>();
    }
    throw common::AdrelonError("Unknown protocol kind " + std::to_string(static_cast<int32_t>(protocolKind)) +
                               " (0 RPCP, 1 XML-RPC, 2 JSON-RPC).");
}

} // namespace adrelon::rpc
