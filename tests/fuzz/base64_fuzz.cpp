// libFuzzer target: base64 text from outside (XML-RPC and JSON-RPC binary values, language
// file icons), and the encoder. A finding is a crash, a sanitizer report, or data that does
// not come back through encoding and decoding, with or without line breaks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "tests/fuzz/fuzz_files.h"

using namespace adrelon::common;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string decoded = Base64Decode(input);
    FUZZ_CHECK(decoded.size() <= input.size() * 3 / 4 + 1);
    // Decoding is stable: the decoded bytes encode to text that decodes to them again.
    FUZZ_CHECK(Base64Decode(Base64Encode(decoded)) == decoded);
    // Any bytes round-trip, with and without line breaks.
    const std::string plain = Base64Encode(input);
    FUZZ_CHECK(plain.size() == (size + 2) / 3 * 4);
    FUZZ_CHECK(Base64Decode(plain) == input);
    const std::string lines = Base64Encode(input, true);
    FUZZ_CHECK(Base64Decode(lines) == input);
    return 0;
}
