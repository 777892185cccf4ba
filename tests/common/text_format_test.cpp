// Texts with placeholders: which placeholders a text holds, and filling them in.

#include <gtest/gtest.h>

#include "common/text_format.h"

namespace adrelon::common {
namespace {

// placeholders lists the conversion letters of text in order, as one string.
struct PlaceholderCase {
    const char* text;
    const char* placeholders;
};

class PlaceholderTest : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(PlaceholderTest, FindsTheConversionsInOrder) {
    EXPECT_EQ(Placeholders(GetParam().text), GetParam().placeholders) << GetParam().text;
}

// '%%' is an escape, and a '%' that is not followed by a conversion letter is no placeholder.
// Flags, width and precision are skipped, and the letter is reported in lower case: "%-10.2D"
// gives "d".
INSTANTIATE_TEST_SUITE_P(Texts, PlaceholderTest,
                         ::testing::Values(PlaceholderCase{"Noch %d Minuten", "d"},
                                           PlaceholderCase{"Nächster Abgleich: %s Uhr.", "s"},
                                           PlaceholderCase{"%s von %d", "sd"}, PlaceholderCase{"100%% fertig", ""},
                                           PlaceholderCase{"50% fertig", ""}, PlaceholderCase{"%-10.2D", "d"},
                                           PlaceholderCase{"%", ""}, PlaceholderCase{"ends with %5", ""}));

TEST(FormatTextTest, FillsPlaceholdersAndLeavesStrayPercentSignsAlone) {
    EXPECT_EQ(FormatText("Noch %d Minuten", {"4"}), "Noch 4 Minuten");
    EXPECT_EQ(FormatText("%s und %s", {"a", "b"}), "a und b");
    EXPECT_EQ(FormatText("100%% und %d", {"7"}), "100% und 7");
    // The '%' before " von" is followed by a space, so it stays literal, and only %d is filled.
    EXPECT_EQ(FormatText("50% von %d", {"8"}), "50% von 8");
    // Arguments fill the placeholders left to right; placeholders beyond the number of arguments
    // stay as written.
    EXPECT_EQ(FormatText("%s %s %n", {"x"}), "x %s %n") << "missing arguments leave the placeholder";
    EXPECT_EQ(FormatText("%", {}), "%");
    EXPECT_EQ(FormatText("%s", {"%d %s"}), "%d %s") << "an argument is never read as a pattern";
}

} // namespace
} // namespace adrelon::common
