// libFuzzer target: the XML reader, the XML-RPC response check and the record loaders on
// arbitrary bytes. Whatever loads must save and load back equal (dates travel in whole
// seconds). Any exception other than the program's own errors, a broken round trip, a crash
// or a sanitizer report is a finding.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rpc/vyn_rpcxml.h"
#include "tests/rpc/test_records.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

// Saves the record, loads the text into a fresh one and checks both are equal.
void CheckRoundTrip(const rpctest::TAllKinds& record) {
    const std::string saved = record.SaveTo(vyn::TVynRpcFormat::rfXmlRpc);
    rpctest::TAllKinds again;
    try {
        again.LoadFrom(vyn::TVynRpcFormat::rfXmlRpc, saved);
    } catch (const vyn::EVynError& e) {
        Finding(e.what(), saved);
    }
    if (std::fabs(again.When - record.When) > 1.0 / 86400.0 + 1e-9) Finding("the date changed", saved);
    again.When = record.When;
    if (!again.Equals(record)) Finding("the record changed", saved + "\n" + again.SaveTo(vyn::TVynRpcFormat::rfXmlRpc));
}

void CheckRoundTrip(const rpctest::TEventAllScalars& event) {
    rpctest::TEventAllScalars call(vyn::pfCall);
    call.Assign(event);
    const std::string request = vyn::TVynRpcXmlRequest::Build(call.MethodName, call.SaveTo(vyn::TVynRpcFormat::rfXmlRpc));
    rpctest::TEventAllScalars again(vyn::pfEvent);
    try {
        again.LoadFrom(vyn::TVynRpcFormat::rfXmlRpc, request);
    } catch (const vyn::EVynError& e) {
        Finding(e.what(), request);
    }
    if (!again.Equals(event)) Finding("the parameters changed", request);
}

} // namespace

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
    {
        rpctest::TAllKinds record;
        bool loaded = false;
        try {
            record.LoadFrom(vyn::TVynRpcFormat::rfXmlRpc, text);
            loaded = true;
        } catch (const vyn::EVynError&) {
        }
        if (loaded) CheckRoundTrip(record);
    }
    try {
        rpctest::TCallWithRecord call;
        call.LoadFrom(vyn::TVynRpcFormat::rfXmlRpc, text);
    } catch (const vyn::EVynError&) {
    }
    try {
        rpctest::TCallWithInteger call;
        call.LoadFrom(vyn::TVynRpcFormat::rfXmlRpc, text);
    } catch (const vyn::EVynError&) {
    }
    {
        rpctest::TEventAllScalars event(vyn::pfEvent);
        bool loaded = false;
        try {
            event.LoadFrom(vyn::TVynRpcFormat::rfXmlRpc, text);
            loaded = true;
        } catch (const vyn::EVynError&) {
        }
        if (loaded) CheckRoundTrip(event);
    }
    return 0;
}
