// libFuzzer target: the sync log and its journal as read from disk. The input up to its
// first NUL byte is the log, the rest (when there is a NUL) the journal. Besides crashes and
// sanitizer reports, a finding is a loaded log that is not sorted by unique keys, or whose
// written text does not load back as the same mappings.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/error.h"
#include "sync/vyn_sync.h"
#include "tests/fuzz/fuzz_files.h"

using adrelon::sync::TVynSyncLog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string log = adrelon::fuzz::PutFile("CustomerSync.log", input.substr(0, nul));
    if (nul != std::string_view::npos)
        adrelon::fuzz::PutFile("CustomerSync.log.journal", input.substr(nul + 1));
    else
        adrelon::fuzz::RemoveFile("CustomerSync.log.journal");

    TVynSyncLog sync;
    try {
        sync.LoadFromFile(log);
    } catch (const adrelon::common::AdrelonError&) {
        return 0;
    }
    for (int i = 1; i < sync.Count(); ++i) FUZZ_CHECK(sync.Item(i - 1).Key < sync.Item(i).Key);

    // The written text loads back as the same mappings, and each key is found.
    adrelon::fuzz::RemoveFile("CustomerSync.log.journal");
    const std::string text = sync.ToText();
    TVynSyncLog again;
    again.LoadFromFile(adrelon::fuzz::PutFile("CustomerSync.log", text));
    FUZZ_CHECK(again.Count() == sync.Count());
    for (int i = 0; i < sync.Count(); ++i) {
        FUZZ_CHECK(again.Item(i).Key == sync.Item(i).Key);
        FUZZ_CHECK(again.Item(i).ItemID == sync.Item(i).ItemID);
        const auto* found = sync.Find(sync.Item(i).Key);
        FUZZ_CHECK(found != nullptr && found->ItemID == again.Item(i).ItemID);
    }
    return 0;
}
