// libFuzzer target: zlib inflation of compressed answers and files (RPCP and HTTP bodies,
// downloads). A finding is a crash, a sanitizer report, output beyond the limit, or data that
// does not come back through compression and inflation.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "common/error.h"
#include "tests/fuzz/fuzz_files.h"

using namespace adrelon::common;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr size_t kLimit = 1024 * 1024;
    std::string inflated;
    bool ok = true;
    try {
        inflated = DecompressString(input, kLimit);
        FUZZ_CHECK(inflated.size() <= kLimit);
    } catch (const CompressionError&) {
        ok = false;
    }
    // The stream form (files) agrees with the string form.
    if (!input.empty()) {
        std::stringstream in{std::string(input)}, out;
        const bool streamOk = DecompressStream(in, out, kLimit);
        FUZZ_CHECK(streamOk == ok);
        if (ok) FUZZ_CHECK(out.str() == inflated);
    }
    // Any bytes round-trip.
    FUZZ_CHECK(DecompressString(CompressString(input), kLimit) == input);
    return 0;
}
