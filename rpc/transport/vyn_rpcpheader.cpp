/*
 * Encodes and decodes the RPCP header line. Write lays out the fields in a fixed order: magic,
 * three-byte version, flag bytes, little-endian numbers, length-prefixed texts, then the timeout.
 * It then escapes the result. Read unescapes and walks the same order with Cursor, which fails
 * instead of reading past the end. RpcpEscape and RpcpUnescape keep line feeds out of the binary
 * layout, so the header can end at one.
 */
#include "rpc/transport/vyn_rpcpheader.h"

#include "common/bytes.h"
#include "common/charset.h"

namespace adrelon::transport {

namespace {

constexpr std::string_view kMagic = "RPCP";
constexpr std::string_view kVersion = "1.0";

// The length goes into one byte, hence the 255 limit. That limit is measured on the converted
// text, not on the UTF-8.
bool AppendText(std::string& out, const std::string& utf8) {
    const std::string wire = common::Utf8ToAnsi(utf8, true);
    if (wire.size() > TVynRpcpHeader::kMaxTextBytes) return false;
    out.push_back(static_cast<char>(wire.size()));
    out += wire;
    return true;
}

// Reads fields off the unescaped header, failing once the data runs out.
class Cursor {
public:
    explicit Cursor(std::string_view data) : data_(data) {}
    bool Byte(uint8_t& v) {
        // pos_ never exceeds the size, so the subtraction cannot wrap.
        if (data_.size() - pos_ < 1) return false;
        v = static_cast<unsigned char>(data_[pos_++]);
        return true;
    }
    bool U32(uint32_t& v) {
        if (data_.size() - pos_ < 4) return false;
        v = common::ReadLittleEndianU32(reinterpret_cast<const unsigned char*>(data_.data() + pos_));
        pos_ += 4;
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t u = 0;
        if (!U32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool Text(std::string& v) {
        uint8_t length = 0;
        // The length prefix is one byte, so a text spans 0 to 255 bytes.
        if (!Byte(length) || data_.size() - pos_ < length) return false;
        v = common::TextFromPeer(data_.substr(pos_, length));
        pos_ += length;
        return true;
    }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII letters are folded.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace

std::string RpcpEscape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size() + 8);
    for (const char c : raw) {
        // Example: the raw bytes 0x0A 0x5C become the four characters \n\\.
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string RpcpUnescape(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out.push_back(line[i]);
            continue;
        }
        // A lone final backslash is dropped. Any other escaped byte stands for itself, so \t gives
        // t.
        if (++i >= line.size()) break;
        out.push_back(line[i] == 'n' ? '\n' : line[i]);
    }
    return out;
}

void TVynRpcpHeader::Reset() {
    Version = std::string(kVersion);
    Kind = 0;
    Compressed = false;
    KeepAlive = false;
    ContentLength = 0;
    StatusCode = 0;
    Message.clear();
    Method.clear();
    FileName.clear();
    Username.clear();
    Password.clear();
    UserAgent.clear();
    Timeout = 60000;
}

// With every text empty the raw header is 28 bytes: 4 magic, 3 version, 3 flag bytes, 4 length, 4
// status, 6 length bytes and 4 timeout.
bool TVynRpcpHeader::Write(std::string& line) const {
    std::string raw;
    raw.reserve(kFixedSize + 64);
    raw += kMagic;
    std::string version = Version;
    // The version is cut or padded with spaces to exactly 3 bytes, so "1.0" stays unchanged.
    version.resize(3, ' ');
    raw += version;
    raw.push_back(static_cast<char>(Kind));
    raw.push_back(Compressed ? 1 : 0);
    raw.push_back(KeepAlive ? 1 : 0);
    common::AppendLittleEndianU32(raw, ContentLength);
    common::AppendLittleEndianU32(raw, static_cast<uint32_t>(StatusCode));
    // The order must match Read. The first text too long returns false before line is assigned.
    for (const std::string* text : {&Message, &Method, &FileName, &Username, &Password, &UserAgent})
        if (!AppendText(raw, *text)) return false;
    common::AppendLittleEndianU32(raw, static_cast<uint32_t>(Timeout));
    // Escaping comes last, so a 0x0A inside a number or text cannot end the line.
    line = RpcpEscape(raw);
    return true;
}

bool TVynRpcpHeader::Read(std::string_view line) {
    Reset();
    const std::string raw = RpcpUnescape(line);
    // Needs at least the 7 bytes of magic and version; the Cursor checks every later field.
    if (raw.size() < kMagic.size() + kVersion.size()) return false;
    // The magic may be in any case, but the version must match exactly.
    if (!EqualsIgnoringAsciiCase(std::string_view(raw).substr(0, 4), kMagic)) return false;
    if (std::string_view(raw).substr(4, 3) != kVersion) return false;
    Cursor cursor(std::string_view(raw).substr(7));
    uint8_t compressed = 0, keepAlive = 0;
    const bool ok = cursor.Byte(Kind) && cursor.Byte(compressed) && cursor.Byte(keepAlive) &&
                    cursor.U32(ContentLength) && cursor.I32(StatusCode) && cursor.Text(Message) &&
                    cursor.Text(Method) && cursor.Text(FileName) && cursor.Text(Username) && cursor.Text(Password) &&
                    cursor.Text(UserAgent) && cursor.I32(Timeout);
    // On failure the fields are reset again. Bytes after Timeout are never examined.
    if (!ok) {
        Reset();
        return false;
    }
    Compressed = compressed != 0;
    KeepAlive = keepAlive != 0;
    return true;
}

} // namespace adrelon::transport
