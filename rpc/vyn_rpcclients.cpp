#include "rpc/vyn_rpcclients.h"

#include <string>

#include "common/vyn_error.h"
#include "rpc/vyn_jsonclient.h"
#include "rpc/vyn_rpcpclient.h"
#include "rpc/vyn_xmlrpcclient.h"

namespace vyn {

std::unique_ptr<TVynRpcClient> CreateRpcClient(int protocolKind) {
    switch (protocolKind) {
    case kProtocolRpcp:
        return std::make_unique<TVynRpcpClient>();
    case kProtocolXmlRpc:
        return std::make_unique<TVynXmlRpcClient>();
    case kProtocolJsonRpc:
        return std::make_unique<TVynJsonClient>();
    default:
        throw EVynError("Unknown protocol kind " + std::to_string(protocolKind) +
                        " (0 RPCP, 1 XML-RPC, 2 JSON-RPC).");
    }
}

} // namespace vyn
