/*
 * Provides base64, zlib compression and an MD5 hex digest for strings, streams and files. All
 * decompression goes through Inflate, which works in 64 KiB chunks and stops with a
 * CompressionError once the output would exceed the caller's limit. The stream and file variants
 * read the whole input into memory, rewind the output, and turn any exception into a false return.
 * CompressString and DecompressString map empty input to empty output without calling zlib.
 */
#include "common/coding.h"

#include <array>
#include <fstream>
#include <iostream>
#include <sstream>
#include <zlib.h>

// Crypto++ keeps MD5 in its Weak namespace, which must be enabled before md5.h is included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include "common/error.h"

namespace adrelon::common {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kChunk = 64 * 1024;

// Non-alphabet characters map to -1, so Base64Decode can skip them.
std::array<int8_t, 256> MakeBase64Reverse() {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return table;
}

// zlib's own message takes precedence; the fixed texts are used only when it set none.
std::string ZlibMessage(const z_stream& stream, int code) {
    if (stream.msg) return stream.msg;
    switch (code) {
    case Z_MEM_ERROR: return "out of memory";
    case Z_BUF_ERROR: return "stream truncated";
    case Z_DATA_ERROR: return "invalid data";
    default: return "error " + std::to_string(code);
    }
}

// Inflates input into sink in chunks; sink(data, size) receives each piece.
template <typename Sink> void Inflate(std::string_view input, size_t limit, Sink&& sink) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw CompressionError("Cannot start decompression.");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    std::array<char, kChunk> buffer;
    size_t total = 0;
    int code = Z_OK;
    while (code != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        code = inflate(&stream, Z_NO_FLUSH);
        if (code != Z_OK && code != Z_STREAM_END) {
            const std::string message =
                code == Z_BUF_ERROR && stream.avail_in == 0 ? "stream truncated" : ZlibMessage(stream, code);
            inflateEnd(&stream);
            throw CompressionError("Compressed data is damaged (" + message + ").");
        }
        const size_t produced = buffer.size() - stream.avail_out;
        total += produced;
        if (total > limit) {
            inflateEnd(&stream);
            throw CompressionError("Decompressed data exceeds the limit of " + std::to_string(limit) + " bytes.");
        }
        sink(buffer.data(), produced);
    }
    inflateEnd(&stream);
}

std::string ReadAll(std::istream& input) {
    // Clears error flags and seeks to 0, so the whole stream is read whatever its current
    // position.
    input.clear();
    input.seekg(0);
    std::ostringstream buffer;
    buffer << input.rdbuf();
    if (input.bad()) throw AdrelonError("Cannot read the stream.");
    return buffer.str();
}

// Resets both the put and the get position; the stream is not truncated.
void Rewind(std::iostream& output) {
    output.clear();
    output.seekp(0);
    output.seekg(0);
}

} // namespace

std::string Base64Encode(std::string_view data, bool withLineBreaks) {
    std::string out;
    // Four characters per started 3-byte group, plus two bytes of CRLF for each 76-character line.
    out.reserve((data.size() + 2) / 3 * 4 + (withLineBreaks ? data.size() / 57 * 2 : 0));
    size_t lineLength = 0;
    const auto put = [&](char c) {
        // The break is written before the 77th character, so the output never ends with CRLF.
        if (withLineBreaks && lineLength == 76) {
            out += "\r\n";
            lineLength = 0;
        }
        out.push_back(c);
        ++lineLength;
    };
    size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const uint32_t v = uint32_t(static_cast<unsigned char>(data[i])) << 16 |
                           uint32_t(static_cast<unsigned char>(data[i + 1])) << 8 |
                           uint32_t(static_cast<unsigned char>(data[i + 2]));
        put(kBase64Alphabet[v >> 18]);
        put(kBase64Alphabet[(v >> 12) & 63]);
        put(kBase64Alphabet[(v >> 6) & 63]);
        put(kBase64Alphabet[v & 63]);
    }
    // E.g. "Ma" (rest 2): v = 0x4D6100 yields indices 19, 22, 4, giving "TWE=".
    const size_t rest = data.size() - i;
    if (rest > 0) {
        uint32_t v = uint32_t(static_cast<unsigned char>(data[i])) << 16;
        if (rest == 2) v |= uint32_t(static_cast<unsigned char>(data[i + 1])) << 8;
        put(kBase64Alphabet[v >> 18]);
        put(kBase64Alphabet[(v >> 12) & 63]);
        put(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    static const std::array<int8_t, 256> reverse = MakeBase64Reverse();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t accumulator = 0;
    int bits = 0;
    for (const char c : text) {
        // Anything after the first "=" is ignored.
        if (c == '=') break; // fill: the data ends here
        const int8_t value = reverse[static_cast<unsigned char>(c)];
        // Line breaks and other non-alphabet characters are skipped, so wrapped base64 decodes.
        if (value < 0) continue;
        accumulator = (accumulator << 6) | uint32_t(value);
        bits += 6;
        // Each full byte is taken from the top of the pending bits; fewer than 8 leftover bits at
        // the end are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
        }
    }
    return out;
}

std::string CompressString(std::string_view data) {
    // Empty input gives an empty string rather than a zlib stream; DecompressString maps it back
    // to empty.
    if (data.empty()) return {};
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    const int code = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                               static_cast<uLong>(data.size()), 1);
    if (code != Z_OK) throw CompressionError("Cannot compress data (zlib error " + std::to_string(code) + ").");
    out.resize(size);
    return out;
}

std::string DecompressString(std::string_view data, size_t limit) {
    std::string out;
    if (data.empty()) return out;
    Inflate(data, limit, [&](const char* piece, size_t size) { out.append(piece, size); });
    return out;
}

// The whole input is read into memory and compressed in one call; any exception becomes false.
bool CompressStream(std::istream& input, std::iostream& output) {
    try {
        const std::string compressed = CompressString(ReadAll(input));
        Rewind(output);
        output.write(compressed.data(), static_cast<std::streamsize>(compressed.size()));
        output.flush();
        return !output.fail();
    } catch (const std::exception&) {
        return false;
    }
}

// The output is rewound before writing; a damaged stream or one over the limit gives false,
// possibly after part of the data was written.
bool DecompressStream(std::istream& input, std::iostream& output, size_t limit) {
    try {
        const std::string compressed = ReadAll(input);
        Rewind(output);
        Inflate(compressed, limit,
                [&](const char* piece, size_t size) { output.write(piece, static_cast<std::streamsize>(size)); });
        output.flush();
        return !output.fail();
    } catch (const std::exception&) {
        return false;
    }
}

bool DecompressFile(const std::string& source, const std::string& destination, size_t limit) {
    try {
        std::ifstream in(source, std::ios::binary);
        if (!in) return false;
        // Opened for reading and writing because DecompressStream takes an iostream; trunc creates
        // or empties the file.
        std::fstream out(destination, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        if (!out) return false;
        return DecompressStream(in, out, limit);
    } catch (const std::exception&) {
        return false;
    }
}

// Returns the 16 digest bytes as 32 uppercase hex characters.
std::string MD5Hex(std::string_view data) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    CryptoPP::Weak::MD5 md5;
    std::array<unsigned char, CryptoPP::Weak::MD5::DIGESTSIZE> digest{};
    md5.CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size());
    std::string out;
    for (const unsigned char b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

} // namespace adrelon::common
