#pragma once
// The header line of an RPCP message: a fixed binary layout, escaped so that it holds no
// line feed, sent followed by one 0x0A. Texts are UTF-8 here and Windows-1252 on the wire.

#include <cstdint>
#include <string>
#include <string_view>

namespace adrelon::transport {

class TVynRpcpHeader {
public:
    enum : uint8_t { kDownloadRequest = 1, kUploadRequest = 2, kCallRequest = 3, kResponse = 4 };
    // Bytes of a header before escaping when every text is empty.
    static constexpr size_t kFixedSize = 28;
    // The longest text, in Windows-1252 bytes.
    static constexpr size_t kMaxTextBytes = 255;

    TVynRpcpHeader() { Reset(); }

    // Sets every field to its reset value (Version "1.0", Timeout 60000, all else empty/0).
    void Reset();

    // The escaped header line without its terminating 0x0A. False, leaving line unchanged,
    // when a text is longer than 255 bytes once converted to Windows-1252.
    bool Write(std::string& line) const;

    // Resets, then parses an escaped line (without its 0x0A). False when the magic or the
    // version is wrong or a field is cut short; the fields are then at their reset values
    // or partly filled.
    bool Read(std::string_view line);

    std::string Version;
    uint8_t Kind = 0;
    bool Compressed = false;
    bool KeepAlive = false;
    uint32_t ContentLength = 0; // body bytes as sent; read unsigned
    int32_t StatusCode = 0;     // 200 result, 204 no content, anything else an error code
    std::string Message;
    std::string Method;
    std::string FileName;
    std::string Username;
    std::string Password;
    std::string UserAgent;
    int32_t Timeout = 60000; // the sender's read timeout in ms
};

// Escapes 0x0A as "\n" and "\" as "\\".
std::string RpcpEscape(std::string_view raw);
// The inverse: "\n" gives 0x0A, "\" and any other byte gives that byte, a final "\" is dropped.
std::string RpcpUnescape(std::string_view line);

} // namespace adrelon::transport
