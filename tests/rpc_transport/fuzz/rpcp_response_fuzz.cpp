// libFuzzer target: an RPCP response as it arrives, a header line then the body. The
// header is parsed, written back and re-read; a compressed body is inflated under a cap.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "common/error.h"
#include "rpc/transport/vyn_rpcpheader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t lf = input.find('\n');
    const std::string_view line = input.substr(0, lf == std::string_view::npos ? input.size() : lf);
    const std::string_view rest = lf == std::string_view::npos ? std::string_view() : input.substr(lf + 1);

    adrelon::transport::TVynRpcpHeader header;
    if (!header.Read(line)) return 0;

    // What was read writes back to a line that reads the same (texts pass through UTF-8).
    std::string again;
    if (header.Write(again)) {
        adrelon::transport::TVynRpcpHeader second;
        if (!second.Read(again) || second.Kind != header.Kind || second.ContentLength != header.ContentLength ||
            second.StatusCode != header.StatusCode || second.Timeout != header.Timeout ||
            second.Compressed != header.Compressed || second.KeepAlive != header.KeepAlive)
            std::abort();
    }

    const std::string_view body = rest.substr(0, std::min<size_t>(rest.size(), header.ContentLength));
    if (header.Compressed) {
        try {
            const std::string inflated = adrelon::common::DecompressString(body, 1u << 20);
            if (inflated.size() > (1u << 20)) std::abort();
        } catch (const adrelon::common::CompressionError&) {
        }
    }
    return 0;
}
