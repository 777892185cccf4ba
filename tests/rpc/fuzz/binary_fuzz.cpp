// libFuzzer target: the binary body decoder on arbitrary bytes. The first byte picks the
// record class (every API class and the test records) and, for parameter records, the form;
// the rest is the body. Whatever loads must save and load back to the same bytes. Any
// exception other than the program's own errors, a broken round trip, a crash or a
// sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/rpc_apiclasses.h"
#include "rpc/binary_encoding.h"
#include "tests/rpc/binary_test_records.h"
#include "tests/rpc/test_records.h"

namespace {

const std::vector<const adrelon::rpc::RpcClassInfo*>& Classes() {
    static const std::vector<const adrelon::rpc::RpcClassInfo*> classes = [] {
        std::vector<const adrelon::rpc::RpcClassInfo*> c(adrelon::api::ApiRecordClasses().begin(),
                                                         adrelon::api::ApiRecordClasses().end());
        c.push_back(&rpctest::TAllKinds::StaticClass());
        c.push_back(&rpctest::TNode::StaticClass());
        c.push_back(&rpctest::TWithBytes::StaticClass());
        c.push_back(&rpctest::TCallWithRecord::StaticClass());
        c.push_back(&rpctest::TEventAllScalars::StaticClass());
        c.push_back(&adrelon::rpc::TVynRpcIntegerArray::StaticClass());
        c.push_back(&adrelon::rpc::TVynRpcStringArray::StaticClass());
        return c;
    }();
    return classes;
}

std::unique_ptr<adrelon::rpc::TVynRpcItem> Make(const adrelon::rpc::RpcClassInfo& cls, int form) {
    if (cls.createParameters) return cls.createParameters(form);
    return cls.create();
}

// A record of the same class that saves what this one loaded: for a parameter record the
// other form, filled by Assign; otherwise the record itself.
adrelon::rpc::TVynRpcItem& Saver(adrelon::rpc::TVynRpcItem& loaded, const adrelon::rpc::RpcClassInfo& cls, int form,
                                 std::unique_ptr<adrelon::rpc::TVynRpcItem>& holder) {
    if (!cls.createParameters) return loaded;
    holder = Make(cls, 1 - form);
    holder->Assign(loaded);
    return *holder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto& classes = Classes();
    const adrelon::rpc::RpcClassInfo& cls = *classes[data[0] % classes.size()];
    const int form = (data[0] / classes.size()) % 2;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    std::unique_ptr<adrelon::rpc::TVynRpcItem> item = Make(cls, form);
    try {
        if (item->LoadFrom(adrelon::rpc::TVynRpcFormat::rfBinary, body, 1) > body.size()) std::abort();
    } catch (const adrelon::common::AdrelonError&) {
        return 0;
    }
    // Saving what loaded and loading it again gives the same bytes.
    std::unique_ptr<adrelon::rpc::TVynRpcItem> holder, holder2;
    const std::string first = Saver(*item, cls, form, holder).SaveTo(adrelon::rpc::TVynRpcFormat::rfBinary);
    std::unique_ptr<adrelon::rpc::TVynRpcItem> again = Make(cls, form);
    if (again->LoadFrom(adrelon::rpc::TVynRpcFormat::rfBinary, first, 1) != first.size()) std::abort();
    const std::string second = Saver(*again, cls, form, holder2).SaveTo(adrelon::rpc::TVynRpcFormat::rfBinary);
    if (first != second) std::abort();
    return 0;
}
