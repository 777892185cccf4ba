#pragma once
// The protocol kind of a connection, which is also the encoding of its records.

#include <cstdint>
#include <string_view>

namespace adrelon::rpc {

// The three encodings; the numbers are those the settings store as "ProtocolKind".
enum class TVynRpcFormat : int32_t { rfBinary = 0, rfXmlRpc = 1, rfJsonRpc = 2 };

// The kind a stored number means: 0 RPCP, 1 XML-RPC, any other number JSON-RPC.
constexpr TVynRpcFormat RpcFormatFromNumber(int32_t number) {
    switch (number) {
    case 0: return TVynRpcFormat::rfBinary;
    case 1: return TVynRpcFormat::rfXmlRpc;
    default: return TVynRpcFormat::rfJsonRpc;
    }
}

// "RPCP", "XML-RPC" or "JSON-RPC", as the settings window lists them.
constexpr std::string_view RpcFormatName(TVynRpcFormat format) {
    switch (format) {
    case TVynRpcFormat::rfBinary: return "RPCP";
    case TVynRpcFormat::rfXmlRpc: return "XML-RPC";
    case TVynRpcFormat::rfJsonRpc: return "JSON-RPC";
    }
    return "JSON-RPC";
}

} // namespace adrelon::rpc
