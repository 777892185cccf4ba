// Save and load of a fully filled contact item in each record encoding, and the parts of
// a call the synchronisation repeats for every record.

#include <benchmark/benchmark.h>

#include <memory>

#include "api/rpc_itemslib_types.h"
#include "common/coding.h"
#include "rpc/vyn_rpcitem.h"
#include "tests/api/record_fill.h"

namespace {

using namespace adrelon::common;
using namespace adrelon::rpc;
using adrelon::api::itemslib::TRpcDetailedItem;

const TRpcDetailedItem& FilledItem() {
    static const std::unique_ptr<TRpcDetailedItem> item = [] {
        auto filled = std::make_unique<TRpcDetailedItem>();
        int seed = 1;
        apitest::FillRecord(*filled, seed);
        return filled;
    }();
    return *item;
}

void Save(benchmark::State& state) {
    const auto format = static_cast<TVynRpcFormat>(state.range(0));
    const TRpcDetailedItem& item = FilledItem();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = item.SaveTo(format);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void Load(benchmark::State& state) {
    const auto format = static_cast<TVynRpcFormat>(state.range(0));
    const std::string text = FilledItem().SaveTo(format);
    for (auto _ : state) {
        TRpcDetailedItem item;
        item.LoadFrom(format, text);
        benchmark::DoNotOptimize(&item);
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}

void Compress(benchmark::State& state) {
    const std::string text = FilledItem().SaveTo(TVynRpcFormat::rfJsonRpc);
    for (auto _ : state) benchmark::DoNotOptimize(CompressString(text));
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}

} // namespace

// 0 binary (RPCP), 1 XML-RPC, 2 JSON-RPC.
BENCHMARK(Save)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(Load)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(Compress);
BENCHMARK_MAIN();
