#pragma once
// Making a client of a protocol kind.

#include <memory>

#include "rpc/vyn_rpcclient.h"

namespace adrelon::rpc {

// A new, unconnected client of the kind: TVynRpcpClient, TVynXmlRpcClient or TVynJsonClient;
// its settings are the defaults.
std::unique_ptr<TVynRpcClient> CreateRpcClient(TVynRpcFormat protocolKind);

} // namespace adrelon::rpc
