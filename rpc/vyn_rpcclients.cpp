/*
 * Maps a protocol kind to a new client of the matching class: binary to TVynRpcpClient, XML-RPC to
 * TVynXmlRpcClient, JSON-RPC to TVynJsonClient.
 */
#include "rpc/vyn_rpcclients.h"

#include <string>

#include "common/vyn_error.h"
#include "rpc/vyn_jsonclient.h"
#include "rpc/vyn_rpcpclient.h"
#include "rpc/vyn_xmlrpcclient.h"

namespace vyn {

std::unique_ptr<TVynRpcClient> CreateRpcClient(TVynRpcFormat protocolKind) {
    switch (protocolKind) {
    case TVynRpcFormat::rfBinary:
        return std::make_unique<TVynRpcpClient>();
    case TVynRpcFormat::rfXmlRpc:
        return std::make_unique<TVynXmlRpcClient>();
    case TVynRpcFormat::rfJsonRpc:
        return std::make_unique<TVynJsonClient>();
    }
    // Reached only for a value outside the three enumerators, such as one cast from a stored
    // number.
    throw EVynError("Unknown protocol kind " + std::to_string(static_cast<int32_t>(protocolKind)) +
                    " (0 RPCP, 1 XML-RPC, 2 JSON-RPC).");
}

} // namespace vyn
