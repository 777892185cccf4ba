// libFuzzer target: the XML reader, the XML-RPC response check and the record loaders on
// arbitrary bytes. Any exception other than the program's own errors, and any crash or
// sanitizer report, is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rpc/vyn_rpcxml.h"
#include "tests/rpc/test_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vyn::TVynXmlReader reader(text);
        while (reader.Next()) {
        }
    } catch (const vyn::EVynError&) {
    }
    try {
        vyn::TVynRpcXmlResponse response;
        response.Parse(text);
        response.RaiseIfFault();
    } catch (const vyn::EVynError&) {
    }
    try {
        rpctest::TAllKinds record;
        record.LoadFrom(vyn::rfXmlRpc, text);
        record.SaveTo(vyn::rfXmlRpc);
    } catch (const vyn::EVynError&) {
    }
    try {
        rpctest::TCallWithRecord call;
        call.LoadFrom(vyn::rfXmlRpc, text);
    } catch (const vyn::EVynError&) {
    }
    try {
        rpctest::TCallWithInteger call;
        call.LoadFrom(vyn::rfXmlRpc, text);
    } catch (const vyn::EVynError&) {
    }
    try {
        rpctest::TEventAllScalars event(vyn::pfEvent);
        event.LoadFrom(vyn::rfXmlRpc, text);
        event.SaveTo(vyn::rfXmlRpc);
    } catch (const vyn::EVynError&) {
    }
    return 0;
}
