// libFuzzer target: the JSON parser, the response check and the record loaders on
// arbitrary bytes. Any exception other than the program's own errors, and any crash or
// sanitizer report, is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rpc/vyn_jsonparser.h"
#include "rpc/vyn_rpcjson.h"
#include "tests/rpc/test_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vyn::TVynJsonParser parser(text);
        while (parser.Next()) {
        }
    } catch (const vyn::EVynError&) {
    }
    try {
        vyn::TVynRpcJsonResponse response;
        response.Parse(text);
    } catch (const vyn::EVynError&) {
    }
    try {
        rpctest::TAllKinds record;
        record.LoadFrom(vyn::TVynRpcFormat::rfJsonRpc, text);
        record.SaveTo(vyn::TVynRpcFormat::rfJsonRpc);
    } catch (const vyn::EVynError&) {
    }
    try {
        rpctest::TCallWithRecord call;
        call.LoadFrom(vyn::TVynRpcFormat::rfJsonRpc, text);
    } catch (const vyn::EVynError&) {
    }
    try {
        rpctest::TEventAllScalars event(vyn::pfEvent);
        event.LoadFrom(vyn::TVynRpcFormat::rfJsonRpc, text);
    } catch (const vyn::EVynError&) {
    }
    return 0;
}
