/*
 * Converts host names label by label to the DNS ASCII form. Labels with characters beyond ASCII
 * are lower-cased by ToLower and encoded by PunycodeEncode. Both encoder and decoder use the
 * bootstring parameters below and the shared Adapt for their bias. They work on 32-bit counters
 * and return false when a step would overflow.
 */
#include "rpc/vyn_punycode.h"

#include <clocale>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <vector>

#include "common/charset.h"

namespace adrelon::rpc {
namespace {

// The bootstring parameters of RFC 3492 Punycode.
constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72, kInitialN = 0x80;

// Digits 0-25 map to 'a'-'z' and 26-35 to '0'-'9'; e.g. 27 becomes '1'.
char EncodeDigit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

uint32_t DecodeDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 26);
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
    // kBase marks a character that is no digit, and the decoder rejects it.
    return kBase;
}

// Shrinks delta, by kDamp after the first code point and by half after later ones, then counts
// divisions by 35 to set the next bias.
uint32_t Adapt(uint32_t delta, uint32_t numPoints, bool firstTime) {
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Lower case by Unicode's simple mapping, whatever the user's locale is.
char32_t ToLower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Made once per process; if the locale cannot be made, characters beyond ASCII keep their
    // case.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8 || c > static_cast<char32_t>(std::numeric_limits<wchar_t>::max())) return c;
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8));
}

bool IsPlainHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

} // namespace

bool PunycodeEncode(std::u32string_view input, std::string& output) {
    std::string out;
    for (const char32_t c : input)
        if (c < 0x80) out.push_back(static_cast<char>(c));
    const uint32_t basic = static_cast<uint32_t>(out.size());
    uint32_t handled = basic;
    if (basic > 0) out.push_back('-');
    uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    const uint32_t maxInt = std::numeric_limits<uint32_t>::max();
    while (handled < input.size()) {
        uint32_t m = maxInt;
        for (const char32_t c : input)
            if (c >= n && c < m) m = c;
        // Checked before the multiply-and-add so that delta cannot wrap past 32 bits.
        if (m - n > (maxInt - delta) / (handled + 1)) return false;
        delta += (m - n) * (handled + 1);
        n = m;
        for (const char32_t c : input) {
            // Counting each smaller code point to zero means delta wrapped.
            if (c < n && ++delta == 0) return false;
            if (c != n) continue;
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                // The threshold is clamped between kTMin and kTMax by how far k is past bias.
                const uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
                if (q < t) break;
                out.push_back(EncodeDigit(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            out.push_back(EncodeDigit(q));
            bias = Adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    output = std::move(out);
    return true;
}

bool PunycodeDecode(std::string_view input, std::u32string& output) {
    std::u32string out;
    // Only the last '-' separates the basic code points, so earlier hyphens stay in the output.
    const size_t delimiter = input.rfind('-');
    size_t pos = 0;
    if (delimiter != std::string_view::npos) {
        for (size_t i = 0; i < delimiter; ++i) {
            if (static_cast<unsigned char>(input[i]) >= 0x80) return false;
            out.push_back(static_cast<unsigned char>(input[i]));
        }
        pos = delimiter + 1;
    }
    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    const uint32_t maxInt = std::numeric_limits<uint32_t>::max();
    while (pos < input.size()) {
        const uint32_t oldI = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (pos >= input.size()) return false;
            const uint32_t digit = DecodeDigit(input[pos++]);
            // A bad digit, or a step that would carry i past 32 bits, rejects the input.
            if (digit >= kBase || digit > (maxInt - i) / w) return false;
            i += digit * w;
            const uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            if (digit < t) break;
            if (w > maxInt / (kBase - t)) return false;
            w *= kBase - t;
        }
        // The count includes the code point about to be inserted, which sets both the wrap of i
        // and the adaptation.
        const auto length = static_cast<uint32_t>(out.size() + 1);
        bias = Adapt(i - oldI, length, oldI == 0);
        if (i / length > maxInt - n) return false;
        n += i / length;
        i %= length;
        // Values beyond Unicode and surrogate halves are refused, since they are no code points.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    output = std::move(out);
    return true;
}

std::string ConvertHost(std::string_view host) {
    bool plain = true;
    for (const char c : host) plain = plain && IsPlainHostCharacter(c);
    if (plain || (host.size() >= 2 && host.front() == '[' && host.back() == ']')) return std::string(host);
    std::string result;
    size_t start = 0;
    for (;;) {
        const size_t dot = host.find('.', start);
        const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        std::u32string codePoints;
        bool ascii = true;
        const bool text = common::IsValidUtf8(label); // bytes that are no UTF-8 text stay as written
        for (size_t pos = 0; text && pos < label.size();) {
            // A label is lower-cased only when the whole host needs conversion, so a plain
            // "Host.Example" keeps its case.
            const char32_t c = ToLower(common::DecodeUtf8(label, pos));
            ascii = ascii && c < 0x80;
            codePoints.push_back(c);
        }
        std::string encoded;
        if (!text) {
            result.append(label);
        } else if (ascii) {
            // An ASCII label is only lower-cased, e.g. "ABC" beside a converted label becomes
            // "abc".
            for (const char32_t c : codePoints) result.push_back(static_cast<char>(c));
        } else if (PunycodeEncode(codePoints, encoded)) {
            result += "xn--" + encoded;
        } else {
            result.append(label);
        }
        if (dot == std::string_view::npos) break;
        result.push_back('.');
        start = dot + 1;
    }
    return result;
}

} // namespace adrelon::rpc
