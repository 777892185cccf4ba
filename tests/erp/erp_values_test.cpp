// Field values, their conversions, field lookup and row versions.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "common/error.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_field.h"

namespace adrelon::erp {
namespace {

// The eight bytes are read as a big-endian two's-complement number: {..., 0x07, 0xD1} gives 7 ×
// 256 + 209 = 2001, and eight 0xFF give -1.
TEST(RowversionToInt64, ReadsEightBytesMostSignificantFirst) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::int64_t value;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 1}, 1},
        {{0, 0, 0, 0, 0, 0, 0x07, 0xD1}, 2001},
        {{0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
        {{0, 0, 0, 0, 0x80, 0, 0, 0}, 2147483648LL},
        {{0, 0, 0, 1, 0, 0, 0, 0}, 4294967296LL},
        {{0, 0, 0, 1, 0, 0, 0, 5}, 4294967301LL},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0102030405060708LL},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::numeric_limits<std::int64_t>::max()},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(RowversionToInt64(c.bytes), c.value);
    // Any length other than eight is refused with ErpError, an empty vector included.
    for (size_t size : {0u, 7u, 9u}) {
        std::vector<std::uint8_t> bytes(size, 1);
        EXPECT_THROW(RowversionToInt64(bytes), ErpError) << size;
    }
}

// A default-constructed ErpValue is null; for every column type each conversion then gives a
// neutral value instead of throwing.
TEST(ErpField, NullReadsAsEmptyZeroAndNoBytes) {
    ErpValue null;
    for (ErpFieldType type : {ErpFieldType::Text, ErpFieldType::Integer, ErpFieldType::Float, ErpFieldType::Binary}) {
        ErpColumn column{"c", type};
        ErpField field(column, null);
        EXPECT_TRUE(field.IsNull());
        EXPECT_EQ(field.AsString(), "");
        EXPECT_EQ(field.AsInteger(), 0);
        EXPECT_EQ(field.AsLargeInt(), 0);
        EXPECT_EQ(field.AsFloat(), 0.0);
        EXPECT_TRUE(field.AsBytes().empty());
    }
}

// The column is Text in every case, so the results follow the kind of the stored value, not the
// column's type.
TEST(ErpField, ConversionsBetweenStoredKinds) {
    ErpColumn column{"nDebitorennr", ErpFieldType::Text};
    struct Case {
        ErpValue value;
        std::string text;
        std::optional<std::int64_t> large; // nullopt: not an integer
        double number;
    };
    // Text is trimmed and may carry a plus sign; "12.3400" reads as a float but not as a whole
    // number; a double rounds to an integer, 2.5 giving 2 and 0.75 giving 1.
    const Case cases[] = {
        {std::int64_t{42}, "42", 42, 42.0},
        {std::int64_t{-7}, "-7", -7, -7.0},
        {std::string(" 17 "), " 17 ", 17, 17.0},
        {std::string("+5"), "+5", 5, 5.0},
        {std::string("12.3400"), "12.3400", std::nullopt, 12.34},
        {2.5, "2.5", 2, 2.5},
        {0.75, "0.75", 1, 0.75},
        {std::int64_t{5000000000}, "5000000000", 5000000000, 5e9},
    };
    for (const auto& c : cases) {
        ErpField field(column, c.value);
        EXPECT_EQ(field.AsString(), c.text);
        EXPECT_DOUBLE_EQ(field.AsFloat(), c.number) << c.text;
        if (c.large) {
            EXPECT_EQ(field.AsLargeInt(), *c.large) << c.text;
        } else {
            EXPECT_THROW((void)field.AsLargeInt(), ErpError) << c.text;
        }
    }
    ErpValue bytes = std::vector<std::uint8_t>{0x00, 0xAB, 0x10};
    // Bytes read as text become "0x" followed by two upper-case hex digits per byte.
    EXPECT_EQ(ErpField(column, bytes).AsString(), "0x00AB10");
    EXPECT_EQ(ErpField(column, bytes).AsBytes(), (std::vector<std::uint8_t>{0x00, 0xAB, 0x10}));
    ErpValue text = std::string("Ä");
    // Text read as bytes gives the string's own bytes, here the two UTF-8 bytes of Ä.
    EXPECT_EQ(ErpField(column, text).AsBytes(), (std::vector<std::uint8_t>{0xC3, 0x84}));
}

// AsInteger refuses empty text, trailing letters, decimal text, bytes and 5000000000, which
// AsLargeInt accepted above; each error must be a Conversion error naming the column.
TEST(ErpField, UnreadableValuesRaiseConversionErrorsNamingTheField) {
    ErpColumn column{"nZahlungsziel", ErpFieldType::Text};
    const ErpValue badIntegers[] = {std::string("abc"), std::string(""),          std::string("12abc"),
                                    std::string("1.5"), std::int64_t{5000000000}, std::vector<std::uint8_t>{1}};
    for (const auto& value : badIntegers) {
        ErpField field(column, value);
        try {
            (void)field.AsInteger();
            ADD_FAILURE() << field.AsString();
        } catch (const ErpError& e) {
            EXPECT_EQ(e.Kind(), ErpErrorKind::Conversion);
            EXPECT_NE(std::string(e.what()).find("nZahlungsziel"), std::string::npos) << e.what();
        }
    }
    ErpValue word = std::string("x1");
    // Text that is no number fails as a float, and a stored integer cannot be read as bytes.
    EXPECT_THROW((void)ErpField(column, word).AsFloat(), ErpError);
    ErpValue number = std::int64_t{3};
    EXPECT_THROW((void)ErpField(column, number).AsBytes(), ErpError);
    // The project's error base catches it as well.
    EXPECT_THROW((void)ErpField(column, word).AsInteger(), common::AdrelonError);
}

// Matching ignores case but needs the whole name; among duplicate names the first index wins, and
// a missing or empty name gives -1.
TEST(FindColumn, FirstMatchIgnoringCase) {
    std::vector<ErpColumn> columns = {{"kKunde", ErpFieldType::Integer},
                                      {"cName", ErpFieldType::Text},
                                      {"kKundenGruppe", ErpFieldType::Integer},
                                      {"kKundenGruppe", ErpFieldType::Integer},
                                      {"cName", ErpFieldType::Text}};
    EXPECT_EQ(FindColumn(columns, "kKunde"), 0);
    EXPECT_EQ(FindColumn(columns, "KKUNDE"), 0);
    EXPECT_EQ(FindColumn(columns, "cname"), 1);
    EXPECT_EQ(FindColumn(columns, "kKundenGruppe"), 2);
    EXPECT_EQ(FindColumn(columns, "kKund"), -1);
    EXPECT_EQ(FindColumn(columns, ""), -1);
}

} // namespace
} // namespace adrelon::erp
