#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace adrelon::erp {

// How a column's values are held after fetching.
enum class ErpFieldType {
    Text,    // char, varchar, nchar, nvarchar, text, ntext, decimal, money, date and time types
    Integer, // bit, tinyint, smallint, int, bigint
    Float,   // real, float
    Binary,  // binary, varbinary, timestamp/rowversion
};

struct ErpColumn {
    std::string Name;
    ErpFieldType Type = ErpFieldType::Text;
};

// One fetched value; std::monostate stands for NULL. Text is UTF-8.
using ErpValue = std::variant<std::monostate, std::string, std::int64_t, double, std::vector<std::uint8_t>>;

// One column of the current row. Valid until the query it came from changes its result.
class ErpField {
public:
    ErpField(const ErpColumn& column, const ErpValue& value) : column_(&column), value_(&value) {}

    const std::string& Name() const { return column_->Name; }
    ErpFieldType Type() const { return column_->Type; }
    bool IsNull() const { return std::holds_alternative<std::monostate>(*value_); }

    // NULL gives "". Numbers in decimal ("." as separator), binary as "0x" and upper-case hex.
    std::string AsString() const;
    // NULL gives 0. Text is read as a decimal number; a value outside 32 bits or text that is
    // no number raises ErpError (Conversion).
    std::int32_t AsInteger() const;
    // As AsInteger, in 64 bits.
    std::int64_t AsLargeInt() const;
    // NULL gives 0.0. Text is read as a decimal number with "." as separator.
    double AsFloat() const;
    // The raw bytes of a binary column (text gives its UTF-8 bytes); NULL gives no bytes.
    std::vector<std::uint8_t> AsBytes() const;
    // The raw bytes of a binary column without a copy; no bytes for NULL. Raises ErpError
    // (Conversion) for other types.
    std::span<const std::uint8_t> Bytes() const;

private:
    [[noreturn]] void Fail(const std::string& what) const;

    const ErpColumn* column_;
    const ErpValue* value_;
};

// Position of the first column called `name` (ASCII letter case ignored, as SQL Server
// compares names), or -1.
int FindColumn(const std::vector<ErpColumn>& columns, std::string_view name);

// An SQL Server row version (8 bytes, most significant first) as a signed 64-bit integer.
// Raises ErpError (Conversion) unless there are exactly 8 bytes.
std::int64_t RowversionToInt64(std::span<const std::uint8_t> bytes);

} // namespace adrelon::erp
