/*
 * Converts one fetched ErpValue into the type a caller asks for, raising a Conversion ErpError
 * that names the column when it cannot. Text is trimmed of blanks and parsed with from_chars,
 * which ignores the locale, so "." is the only decimal separator. NULL gives an empty or zero
 * result in every getter. Also finds columns by SQL name and turns an 8-byte row version into a
 * signed integer.
 */
#include "sync/erp/erp_field.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "sync/erp/erp_error.h"
#include "sync/erp/erp_sql_params.h"

namespace adrelon::erp {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Accepts one leading "+", which from_chars would reject, and requires the whole trimmed text to
// be consumed: " 42 " parses, while "42abc" and "" fail.
template <typename T> bool ParseNumber(std::string_view text, T& value) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

void ErpField::Fail(const std::string& what) const {
    throw ErpError(ErpErrorKind::Conversion, "Field \"" + column_->Name + "\": " + what);
}

// to_chars gives the shortest text that reads back to the same double, so 0.1 gives "0.1". Bytes
// become two hex digits each: {0x0A, 0xFF} gives "0x0AFF".
std::string ErpField::AsString() const {
    if (const auto* text = std::get_if<std::string>(value_)) return *text;
    if (const auto* integer = std::get_if<std::int64_t>(value_)) return std::to_string(*integer);
    if (const auto* number = std::get_if<double>(value_)) {
        char buffer[64];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *number);
        return error == std::errc() ? std::string(buffer, end) : std::string();
    }
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(value_)) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string hex = "0x";
        for (std::uint8_t b : *bytes) {
            hex += kHex[b >> 4];
            hex += kHex[b & 0x0F];
        }
        return hex;
    }
    return {};
}

std::int64_t ErpField::AsLargeInt() const {
    if (const auto* integer = std::get_if<std::int64_t>(value_)) return *integer;
    if (const auto* text = std::get_if<std::string>(value_)) {
        std::int64_t value = 0;
        if (!ParseNumber(*text, value)) Fail("\"" + *text + "\" is not a valid integer.");
        return value;
    }
    // nearbyint uses the current rounding mode, which is to nearest with ties to even by default,
    // so 2.5 gives 2. The range test is negated so that NaN fails too, and the upper bound is
    // exclusive because 2^63 itself does not fit.
    if (const auto* number = std::get_if<double>(value_)) {
        double rounded = std::nearbyint(*number);
        if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
            Fail(AsString() + " is outside the range of a 64-bit integer.");
        }
        return static_cast<std::int64_t>(rounded);
    }
    if (std::holds_alternative<std::vector<std::uint8_t>>(*value_)) {
        Fail("binary data cannot be read as an integer.");
    }
    return 0;
}

// Goes through AsLargeInt, so text is parsed and doubles rounded first, then checked against 32
// bits: "3000000000" raises, "-5" gives -5.
std::int32_t ErpField::AsInteger() const {
    std::int64_t value = AsLargeInt();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        Fail(std::to_string(value) + " is outside the range of a 32-bit integer.");
    }
    return static_cast<std::int32_t>(value);
}

// Text uses the same strict whole-string parse, so "1,5" fails while "1.5" and "1e3" are accepted.
double ErpField::AsFloat() const {
    if (const auto* number = std::get_if<double>(value_)) return *number;
    if (const auto* integer = std::get_if<std::int64_t>(value_)) return static_cast<double>(*integer);
    if (const auto* text = std::get_if<std::string>(value_)) {
        double value = 0;
        if (!ParseNumber(*text, value)) Fail("\"" + *text + "\" is not a valid number.");
        return value;
    }
    if (std::holds_alternative<std::vector<std::uint8_t>>(*value_)) {
        Fail("binary data cannot be read as a number.");
    }
    return 0.0;
}

// Unlike Bytes, returns a copy and also accepts text, copying its UTF-8 bytes; only numbers fail.
std::vector<std::uint8_t> ErpField::AsBytes() const {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(value_)) return *bytes;
    if (const auto* text = std::get_if<std::string>(value_)) return {text->begin(), text->end()};
    if (IsNull()) return {};
    Fail("a number cannot be read as binary data.");
}

// The span points into the query's stored row, so it lives only as long as that value.
std::span<const std::uint8_t> ErpField::Bytes() const {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(value_)) return *bytes;
    if (IsNull()) return {};
    Fail("the value is not binary data.");
}

// Returns the first match, so among duplicate column names the later ones can only be reached by
// index.
int FindColumn(const std::vector<ErpColumn>& columns, std::string_view name) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (SameSqlName(columns[i].Name, name)) return static_cast<int>(i);
    }
    return -1;
}

// Reads the bytes most significant first: 00 00 00 00 00 00 01 02 gives 258. A value with the top
// bit set comes out negative after the cast.
std::int64_t RowversionToInt64(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 8) {
        throw ErpError(ErpErrorKind::Conversion,
                       "A row version must have 8 bytes, not " + std::to_string(bytes.size()) + ".");
    }
    std::uint64_t value = 0;
    for (std::uint8_t b : bytes) value = (value << 8) | b;
    return static_cast<std::int64_t>(value);
}

} // namespace adrelon::erp
