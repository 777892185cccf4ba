// libFuzzer target: the JSON parser, the response check and the record loaders on
// arbitrary bytes. Any exception other than the program's own errors, and any crash or
// sanitizer report, is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rpc/json_encoding.h"
#include "rpc/vyn_jsonparser.h"
#include "tests/rpc/test_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        adrelon::rpc::TVynJsonParser parser(text);
        while (parser.Next()) {
        }
    } catch (const adrelon::common::AdrelonError&) {
    }
    try {
        adrelon::rpc::TVynRpcJsonResponse response;
        response.Parse(text);
    } catch (const adrelon::common::AdrelonError&) {
    }
    try {
        rpctest::TAllKinds record;
        record.LoadFrom(adrelon::rpc::TVynRpcFormat::rfJsonRpc, text);
        record.SaveTo(adrelon::rpc::TVynRpcFormat::rfJsonRpc);
    } catch (const adrelon::common::AdrelonError&) {
    }
    try {
        rpctest::TCallWithRecord call;
        call.LoadFrom(adrelon::rpc::TVynRpcFormat::rfJsonRpc, text);
    } catch (const adrelon::common::AdrelonError&) {
    }
    try {
        rpctest::TEventAllScalars event(adrelon::rpc::pfEvent);
        event.LoadFrom(adrelon::rpc::TVynRpcFormat::rfJsonRpc, text);
    } catch (const adrelon::common::AdrelonError&) {
    }
    return 0;
}
