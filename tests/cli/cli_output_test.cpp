// What adrelon-sync writes: JSON strings that any parser reads, the secrets kept out, the
// record counts of the progress line, and a record flattened into its set fields.

#include <gtest/gtest.h>

#include "api/rpc_itemslib_types.h"
#include "cli/cli_output.h"
#include "cli/dry_run.h"

namespace adrelon::cli {
namespace {

TEST(JsonStringTest, EscapesWhatJsonRequiresAndReplacesInvalidUtf8) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\r\ttab", "\"line\\nbreak\\r\\ttab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x1f\x7f", "\"\\u001f\\u007f\""},
        {"Größe €", "\"Größe €\""},
        {"bad \xff byte", "\"bad \xEF\xBF\xBD byte\""},
        {"cut \xC3", "\"cut \xEF\xBF\xBD\""},
        {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(LogTest, RedactReplacesEverySecret) {
    Log::AddSecret("Geheim;1");
    Log::AddSecret("");
    Log::AddSecret("Geheim;1"); // added again by every run of the service
    EXPECT_EQ(Log::Redact("login Geheim;1 failed (Geheim;1)"), "login *** failed (***)");
    EXPECT_EQ(Log::Redact("nothing here"), "nothing here");
}

TEST(ProgressViewTest, RecordTextShowsRateAndTimeLeftOnceMeasurable) {
    EXPECT_EQ(ProgressView::RecordText(0, 128, 5.0), "0/128 records");
    EXPECT_EQ(ProgressView::RecordText(10, 128, 0.2), "10/128 records");
    EXPECT_EQ(ProgressView::RecordText(64, 128, 8.0), "64/128 records  8.0/s  00:00:08 left");
}

TEST(FlattenFieldsTest, GivesTheSetFieldsWithTheirPaths) {
    api::itemslib::TRpcDetailedItem item;
    item.Subject = "Müller GmbH";
    item.GroupRef = 7;
    std::vector<std::pair<std::string, std::string>> fields;
    FlattenFields(item, "", fields);
    const std::vector<std::pair<std::string, std::string>> expected{{"GroupRef", "7"}, {"Subject", "Müller GmbH"}};
    EXPECT_EQ(fields, expected);
}

} // namespace
} // namespace adrelon::cli
