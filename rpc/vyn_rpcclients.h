#pragma once
// Making a client of a protocol kind.

#include <memory>

#include "rpc/vyn_rpcclient.h"

namespace vyn {

// Protocol kinds, numbered as the settings store them.
inline constexpr int kProtocolRpcp = 0;
inline constexpr int kProtocolXmlRpc = 1;
inline constexpr int kProtocolJsonRpc = 2;

// A new, unconnected client of the kind: 0 RPCP (TVynRpcpClient), 1 XML-RPC
// (TVynXmlRpcClient), 2 JSON-RPC (TVynJsonClient); its settings are the defaults. Any other
// kind throws EVynError.
std::unique_ptr<TVynRpcClient> CreateRpcClient(int protocolKind);

} // namespace vyn
