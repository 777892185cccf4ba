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

#include "rpc/xml_encoding.h"
#include "tests/rpc/test_records.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s\n%s\n", what, detail.c_str());
    std::abort();
}

// Saves the record, loads the text into a fresh one and checks both are equal.
void CheckRoundTrip(const rpctest::TAllKinds& record) {
    const std::string saved = record.SaveTo(adrelon::rpc::TVynRpcFormat::rfXmlRpc);
    rpctest::TAllKinds again;
    try {
        again.LoadFrom(adrelon::rpc::TVynRpcFormat::rfXmlRpc, saved);
    } catch (const adrelon::common::AdrelonError& e) {
        Finding(e.what(), saved);
    }
    if (std::fabs(again.When - record.When) > 1.0 / 86400.0 + 1e-9) Finding("the date changed", saved);
    again.When = record.When;
    if (!again.Equals(record))
        Finding("the record changed", saved + "\n" + again.SaveTo(adrelon::rpc::TVynRpcFormat::rfXmlRpc));
}

void CheckRoundTrip(const rpctest::TEventAllScalars& event) {
    rpctest::TEventAllScalars call(adrelon::rpc::pfCall);
    call.Assign(event);
    const std::string request =
        adrelon::rpc::TVynRpcXmlRequest::Build(call.MethodName, call.SaveTo(adrelon::rpc::TVynRpcFormat::rfXmlRpc));
    rpctest::TEventAllScalars again(adrelon::rpc::pfEvent);
    try {
        again.LoadFrom(adrelon::rpc::TVynRpcFormat::rfXmlRpc, request);
    } catch (const adrelon::common::AdrelonError& e) {
        Finding(e.what(), request);
    }
    if (!again.Equals(event)) Finding("the parameters changed", request);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        adrelon::rpc::XmlReader reader(text);
        while (reader.Next()) {
        }
    } catch (const adrelon::common::AdrelonError&) {
    }
    try {
        adrelon::rpc::TVynRpcXmlResponse response;
        response.Parse(text);
        response.RaiseIfFault();
    } catch (const adrelon::common::AdrelonError&) {
    }
    {
        rpctest::TAllKinds record;
        bool loaded = false;
        try {
            record.LoadFrom(adrelon::rpc::TVynRpcFormat::rfXmlRpc, text);
            loaded = true;
        } catch (const adrelon::common::AdrelonError&) {
        }
        if (loaded) CheckRoundTrip(record);
    }
    try {
        rpctest::TCallWithRecord call;
        call.LoadFrom(adrelon::rpc::TVynRpcFormat::rfXmlRpc, text);
    } catch (const adrelon::common::AdrelonError&) {
    }
    try {
        rpctest::TCallWithInteger call;
        call.LoadFrom(adrelon::rpc::TVynRpcFormat::rfXmlRpc, text);
    } catch (const adrelon::common::AdrelonError&) {
    }
    {
        rpctest::TEventAllScalars event(adrelon::rpc::pfEvent);
        bool loaded = false;
        try {
            event.LoadFrom(adrelon::rpc::TVynRpcFormat::rfXmlRpc, text);
            loaded = true;
        } catch (const adrelon::common::AdrelonError&) {
        }
        if (loaded) CheckRoundTrip(event);
    }
    return 0;
}
