// The binary encoding of RPCP bodies: the layout byte for byte, loading rules (positions,
// short data, windows of nested objects) and the errors of broken or hostile data.

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rpc/binary_encoding.h"
#include "tests/rpc/binary_test_records.h"
#include "tests/rpc/binary_test_util.h"
#include "tests/rpc/test_records.h"

using namespace rpctest;
using namespace adrelon::common;
using namespace adrelon::rpc;

namespace {

std::string LoadError(TVynRpcItem& item, std::string_view data, size_t position = 1) {
    try {
        item.LoadFrom(TVynRpcFormat::rfBinary, data, position);
    } catch (const AdrelonError& e) {
        return e.what();
    }
    return "(no error)";
}

// One field of every kind, with the bytes each must give.
void FillSample(TAllKinds& r) {
    r.Int = -2;
    r.Big = 0x0102030405060708;
    r.Flag = true;
    r.Colour = clBlue;
    r.Days = {dMon, dWed};
    r.Real = 1.5;
    r.When = 43831.5; // 2020-01-01 12:00
    r.Subject = "Grüße €";
    r.Data = std::string("\x00\xff\n\\", 4);
    r.Leaf->Number = 7;
    r.Numbers->Add(1);
    r.Numbers->Add(-1);
    r.Names->Add("a");
    r.Names->Add("😀x");
    TLeaf& leaf = r.Leaves->AddNew();
    leaf.Number = 1;
    leaf.Text = "z";
}

const char* const kAllKindsHex =
    "fe ff ff ff | 08 07 06 05 04 03 02 01 | 01 00 00 00 | 02 00 00 00 | 05 00 00 00 |"
    "00 00 00 00 00 00 f8 3f | 00 00 00 00 f0 66 e5 40 |"
    "07 00 00 00 47 72 fc df 65 20 80 |"                           // Subject, Windows-1252
    "04 00 00 00 00 ff 0a 5c |"                                    // Data, as it is
    "08 00 00 00 | 07 00 00 00 00 00 00 00 |"                      // Leaf
    "0c 00 00 00 | 02 00 00 00 01 00 00 00 ff ff ff ff |"          // Numbers
    "0f 00 00 00 | 02 00 00 00 01 00 00 00 61 02 00 00 00 3f 78 |" // Names: the emoji is "?"
    "0d 00 00 00 | 01 00 00 00 | 01 00 00 00 01 00 00 00 7a";      // Leaves: count, one element

} // namespace

TEST(BinaryEncoding, EveryKindIsWrittenInTableOrderLittleEndian) {
    TAllKinds r;
    FillSample(r);
    EXPECT_EQ(ToHex(r.SaveTo(TVynRpcFormat::rfBinary)), ToHex(FromHex(kAllKindsHex)));

    TAllKinds loaded;
    EXPECT_EQ(loaded.LoadFrom(TVynRpcFormat::rfBinary, FromHex(kAllKindsHex)), FromHex(kAllKindsHex).size());
    TAllKinds expected;
    FillSample(expected);
    expected.Names->Clear();
    expected.Names->Add("a");
    expected.Names->Add("?x");
    EXPECT_TRUE(loaded.Equals(expected)) << ToHex(loaded.SaveTo(TVynRpcFormat::rfBinary));
}

TEST(BinaryEncoding, SmallFixtures) {
    TLeaf leaf;
    leaf.Number = 1;
    leaf.Text = "ab";
    TLeaf second;
    second.Number = 2;
    EXPECT_EQ(ToHex(leaf.SaveTo(TVynRpcFormat::rfBinary)), "01 00 00 00 02 00 00 00 61 62");
    EXPECT_EQ(ToHex(second.SaveTo(TVynRpcFormat::rfBinary)), "02 00 00 00 00 00 00 00");

    TOneIntegerList list; // two all-initial elements: the count, then two values of 0
    list.AddNew();
    list.AddNew();
    EXPECT_EQ(ToHex(list.SaveTo(TVynRpcFormat::rfBinary)), "02 00 00 00 00 00 00 00 00 00 00 00");

    TVynRpcIntegerArray numbers;
    numbers.Add(std::numeric_limits<int32_t>::min());
    numbers.Add(258);
    EXPECT_EQ(ToHex(numbers.SaveTo(TVynRpcFormat::rfBinary)), "02 00 00 00 00 00 00 80 02 01 00 00");

    TAllKinds initial; // nothing is left out: initial values and empty objects are written
    EXPECT_EQ(ToHex(initial.SaveTo(TVynRpcFormat::rfBinary)),
              ToHex(FromHex("00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 00 |"
                            "00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 | 00 00 00 00 |"
                            "08 00 00 00 00 00 00 00 00 00 00 00 | 04 00 00 00 00 00 00 00 |"
                            "04 00 00 00 00 00 00 00 | 04 00 00 00 00 00 00 00")));
}

TEST(BinaryEncoding, TextIsWindows1252AndLengthsCountItsBytes) {
    struct Case {
        const char* text;
        const char* hex;    // the String field on the wire
        const char* loaded; // what comes back
    };
    const Case cases[] = {
        {"", "00 00 00 00", ""},
        {"Müller", "06 00 00 00 4d fc 6c 6c 65 72", "Müller"},
        {"€ „ß“ …", "07 00 00 00 80 20 84 df 93 20 85", "€ „ß“ …"},
        {"Zażółć 😀", "08 00 00 00 5a 61 3f f3 3f 3f 20 3f", "Za?ó?? ?"}, // beyond Windows-1252
        {"a\xff"
         "b",
         "03 00 00 00 61 3f 62", "a?b"},                               // not UTF-8
        {"\xc2\x81\xc2\x9d", "02 00 00 00 81 9d", "\xc2\x81\xc2\x9d"}, // the undefined bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TOtherLeaf r; // Count, Label
        r.Label = c.text;
        const std::string bytes = r.SaveTo(TVynRpcFormat::rfBinary);
        EXPECT_EQ(ToHex(bytes.substr(4)), c.hex);
        TOtherLeaf back;
        back.LoadFrom(TVynRpcFormat::rfBinary, bytes);
        EXPECT_EQ(back.Label, c.loaded);
    }
    // All 256 bytes come back as they were, through UTF-8 inside.
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    TOtherLeaf r;
    r.LoadFrom(TVynRpcFormat::rfBinary, FromHex("00 00 00 00 00 01 00 00") + all);
    EXPECT_EQ(r.SaveTo(TVynRpcFormat::rfBinary).substr(8), all);
    // Binary fields and binary string arrays are never converted.
    TWithBytes b;
    b.Text = "ä";
    b.Chunks->Add("ä\xff");
    EXPECT_EQ(ToHex(b.SaveTo(TVynRpcFormat::rfBinary)), "01 00 00 00 e4 0b 00 00 00 01 00 00 00 03 00 00 00 c3 a4 ff");
}

// TextLostInBinary names exactly the text places whose value the encoding changes: every
// String field and text element, nested or not; binary fields and binary arrays never.
TEST(BinaryEncoding, TextLostInBinaryNamesEveryPlaceTheEncodingChanges) {
    struct Case {
        const char* name;
        std::string text;
        bool lost;
    } cases[] = {
        {"empty", "", false},
        {"ASCII", "Meier", false},
        {"German umlauts", "Müller Straße", false},
        {"euro sign", "5 €", false},
        {"Polish Z with dot above", "Żuraw", true},
        {"Czech r with caron", "Dvořák", true},
        {"emoji", "Grüße 😀", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAllKinds r;
        r.Subject = c.text;
        r.Data = c.text;
        r.Leaf->Text = "plain";
        r.Names->Add("plain");
        r.Names->Add(c.text);
        r.Leaves->AddNew().Text = "plain";
        r.Leaves->AddNew().Text = c.text;
        TWithBytes bytes;
        bytes.Text = "plain";
        bytes.Chunks->Add(c.text);
        const std::vector<std::string> expected =
            c.lost ? std::vector<std::string>{"Subject", "Names[1]", "Leaves[1].Text"} : std::vector<std::string>{};
        EXPECT_EQ(TextLostInBinary(r), expected);
        EXPECT_EQ(TextLostInBinary(bytes), std::vector<std::string>{});

        TAllKinds back;
        back.LoadFrom(TVynRpcFormat::rfBinary, r.SaveTo(TVynRpcFormat::rfBinary));
        EXPECT_EQ(back.Subject != c.text, c.lost);
        EXPECT_EQ(back.Names->Items(1) != c.text, c.lost);
        EXPECT_EQ(back.Leaves->Items(1).Text != c.text, c.lost);
        EXPECT_EQ(back.Data, c.text);
    }
}

TEST(BinaryEncoding, ParameterRecordsWriteAndReadTheirOwnSide) {
    TLeaf leaf;
    leaf.Number = 3;
    leaf.Text = "ö";
    TCallWithRecord call; // Leaf, Flag, Return (list)
    call.Flag = true;
    EXPECT_EQ(ToHex(call.SaveTo(TVynRpcFormat::rfBinary)), "00 00 00 00 01 00 00 00"); // no argument object: length 0
    call.Leaf.Borrow(&leaf);
    EXPECT_EQ(ToHex(call.SaveTo(TVynRpcFormat::rfBinary)), "09 00 00 00 03 00 00 00 01 00 00 00 f6 01 00 00 00");

    // The event side reads the arguments and writes only Return.
    TCallWithRecord event(pfEvent);
    EXPECT_EQ(event.LoadFrom(TVynRpcFormat::rfBinary, call.SaveTo(TVynRpcFormat::rfBinary)), 17u);
    EXPECT_TRUE(event.Leaf->Equals(leaf));
    EXPECT_TRUE(event.Flag);
    event.Return.Own(std::make_unique<TLeafList>()); // the answering side makes its result
    event.Return->AddNew().Number = 5;
    const std::string answer = event.SaveTo(TVynRpcFormat::rfBinary);
    EXPECT_EQ(ToHex(answer), "0c 00 00 00 01 00 00 00 05 00 00 00 00 00 00 00");

    // The caller reads only Return, from the first byte of the body.
    EXPECT_EQ(call.LoadFrom(TVynRpcFormat::rfBinary, answer), answer.size());
    ASSERT_EQ(call.Return->Count(), 1);
    EXPECT_EQ(call.Return->Items(0).Number, 5);

    TCallWithInteger withInteger;
    EXPECT_EQ(withInteger.LoadFrom(TVynRpcFormat::rfBinary, FromHex("2a 00 00 00 ff")), 4u);
    EXPECT_EQ(withInteger.Return, 42);
    EXPECT_EQ(LoadError(withInteger, ""), "Missing value for property \"Return\" in object \"TCallWithInteger\".");
    TVynRpcParameters noResult(pfCall);
    EXPECT_EQ(noResult.LoadFrom(TVynRpcFormat::rfBinary, "anything"), 0u); // a call without Return reads nothing

    // A Return the caller has detached is passed over.
    std::unique_ptr<TLeafList> detached = call.Return.Detach();
    EXPECT_EQ(call.LoadFrom(TVynRpcFormat::rfBinary, answer), answer.size());
}

TEST(BinaryEncoding, LoadingStartsAtTheGivenPositionAndCountsWhatItRead) {
    const std::string data = "XYZ" + FromHex("01 00 00 00 02 00 00 00 61 62") + "trailing";
    TLeaf leaf;
    EXPECT_EQ(leaf.LoadFrom(TVynRpcFormat::rfBinary, data, 4), 10u);
    EXPECT_EQ(leaf.Number, 1);
    EXPECT_EQ(leaf.Text, "ab");
    // From "trailing": "trai" is Number, "ling" a text length the data does not hold. The
    // failed load keeps what it filled before the error.
    EXPECT_EQ(LoadError(leaf, data, 14), "Missing value for property \"Text\" in object \"TLeaf\" (string not found).");
    EXPECT_EQ(leaf.Number, 0x69617274);
    EXPECT_EQ(leaf.Text, "ab");
}

TEST(BinaryEncoding, PositionsOutsideTheDataAreRefusedOrReadAsNoData) {
    TLeaf leaf;
    EXPECT_EQ(LoadError(leaf, "abcd", 0), "Binary data is read from position 1 on; position 0 is not valid.");
    EXPECT_EQ(LoadError(leaf, "abcd", 5), "Missing value for property \"Number\" in object \"TLeaf\".");
    EXPECT_EQ(LoadError(leaf, "abcd", std::numeric_limits<size_t>::max()),
              "Missing value for property \"Number\" in object \"TLeaf\".");
    TVynRpcIntegerArray numbers;
    EXPECT_EQ(LoadError(numbers, "", 1), "Missing array count in object \"TVynRpcIntegerArray\".");
}

TEST(BinaryEncoding, ArraysEndWithTheDataWhateverTheirCount) {
    TVynRpcIntegerArray numbers; // a count of 5 over two values
    EXPECT_EQ(numbers.LoadFrom(TVynRpcFormat::rfBinary, FromHex("05 00 00 00 01 00 00 00 02 00 00 00")), 12u);
    EXPECT_EQ(numbers.Count(), 2);
    TVynRpcIntegerArray hostile; // a count of 0xFFFFFFFF takes no room in advance
    EXPECT_EQ(hostile.LoadFrom(TVynRpcFormat::rfBinary, FromHex("ff ff ff ff 07 00 00 00")), 8u);
    EXPECT_EQ(hostile.Count(), 1);

    TVynRpcStringArray strings;
    EXPECT_EQ(strings.LoadFrom(TVynRpcFormat::rfBinary, FromHex("ff ff ff ff 01 00 00 00 e4 00 00 00 00")), 13u);
    ASSERT_EQ(strings.Count(), 2);
    EXPECT_EQ(strings.Items(0), "ä");
    EXPECT_EQ(strings.Items(1), "");

    TLeafList leaves;
    EXPECT_EQ(leaves.LoadFrom(TVynRpcFormat::rfBinary, FromHex("03 00 00 00 01 00 00 00 00 00 00 00")), 12u);
    ASSERT_EQ(leaves.Count(), 1);
    EXPECT_EQ(leaves.Items(0).Number, 1);
}

TEST(BinaryEncoding, BrokenDataGivesTheMessageOfWhatIsMissing) {
    struct Case {
        const char* label;
        std::function<std::unique_ptr<TVynRpcItem>()> make;
        std::string hex;
        const char* message;
    };
    auto leaf = [] { return std::make_unique<TLeaf>(); };
    auto all = [] { return std::make_unique<TAllKinds>(); };
    const std::string allBefore = "00000000 0000000000000000 00000000 00000000 00000000 0000000000000000 "
                                  "0000000000000000 00000000 00000000"; // up to and including Data
    const Case cases[] = {
        {"three bytes of an Integer", leaf, "01 00 00", "Missing value for property \"Number\" in object \"TLeaf\"."},
        {"no text length", leaf, "01 00 00 00 02 00", "Missing value for property \"Text\" in object \"TLeaf\"."},
        {"text shorter than its length", leaf, "01 00 00 00 03 00 00 00 61 62",
         "Missing value for property \"Text\" in object \"TLeaf\" (string not found)."},
        {"text length 0xFFFFFFFF", leaf, "01 00 00 00 ff ff ff ff 61 62",
         "Missing value for property \"Text\" in object \"TLeaf\" (string not found)."},
        {"short Int64", all, "00 00 00 00 01 02 03 04 05 06 07",
         "Missing value for property \"Big\" in object \"TAllKinds\"."},
        {"object length 0xFFFFFFFF", [] { return std::make_unique<TCallWithRecord>(); }, "ff ff ff ff 00 00 00 00",
         "Missing value for property \"Return\" in object \"TCallWithRecord\" (object not found)."},
        {"nested record shorter than its fields", all,
         // Leaf announces 4 bytes; the bytes after them are not its Text
         allBefore + "04000000 01000000 04000000 00000000" + std::string(80, '0'),
         "Missing value for property \"Text\" in object \"TLeaf\"."},
        {"enumeration beyond its last value", all, "00000000 0000000000000000 00000000 03000000",
         "Invalid value for property \"Colour\" in object \"TAllKinds\": Does not fit bounds 0 - 2, value is 3."},
        {"negative enumeration", all, "00000000 0000000000000000 00000000 ffffffff",
         "Invalid value for property \"Colour\" in object \"TAllKinds\": Does not fit bounds 0 - 2, value is -1."},
        {"Boolean 2", all, "00000000 0000000000000000 02000000",
         "Invalid value for property \"Flag\" in object \"TAllKinds\": Does not fit bounds 0 - 1, value is 2."},
        {"integer array cut inside a value", [] { return std::make_unique<TVynRpcIntegerArray>(); },
         "02 00 00 00 01 00 00 00 02 00", "Missing array value in object \"TVynRpcIntegerArray\"."},
        {"string array cut in a length", [] { return std::make_unique<TVynRpcStringArray>(); }, "02 00 00 00 01 00",
         "Missing array value in object \"TVynRpcStringArray\"."},
        {"string array element length 0xFFFFFFFF", [] { return std::make_unique<TVynRpcStringArray>(); },
         "02 00 00 00 ff ff ff ff 61", "Missing array value in object \"TVynRpcStringArray\" (string not found)."},
        {"struct array count cut", [] { return std::make_unique<TLeafList>(); }, "01 00",
         "Missing array count in object \"TLeafList\"."},
        {"struct array without element class", [] { return std::make_unique<TClasslessList>(); }, "01 00 00 00",
         "No class type defined in \"TClasslessList\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<TVynRpcItem> item = c.make();
        EXPECT_EQ(LoadError(*item, FromHex(c.hex)), c.message);
    }
}

TEST(BinaryEncoding, NestedObjectsReadOnlyTheirOwnBytes) {
    TCallWithRecord event(pfEvent); // Leaf, Flag
    // Leaf announces 12 bytes: Number, an empty Text and 4 bytes it does not use, which are
    // passed over; Flag follows.
    const std::string data = FromHex("0c 00 00 00 09 00 00 00 00 00 00 00 ee ee ee ee 01 00 00 00");
    EXPECT_EQ(event.LoadFrom(TVynRpcFormat::rfBinary, data), data.size());
    EXPECT_EQ(event.Leaf->Number, 9);
    EXPECT_TRUE(event.Flag);
    // An array inside a record ends with the record's bytes, not with the data.
    TAllKinds r;
    std::string body = FromHex(
        "00000000 0000000000000000 00000000 00000000 00000000 0000000000000000 0000000000000000 00000000 00000000 "
        "08000000 0000000000000000 "  // Leaf
        "08000000 09000000 05000000 " // Numbers: count 9, one value; then Names follows
        "04000000 00000000 04000000 00000000");
    EXPECT_EQ(r.LoadFrom(TVynRpcFormat::rfBinary, body), body.size());
    ASSERT_EQ(r.Numbers->Count(), 1);
    EXPECT_EQ(r.Numbers->Items(0), 5);
    // A length of 0 leaves the object as it is.
    TCallWithRecord kept(pfEvent);
    kept.Leaf->Number = 4;
    EXPECT_EQ(kept.LoadFrom(TVynRpcFormat::rfBinary, FromHex("00 00 00 00 00 00 00 00")), 8u);
    EXPECT_EQ(kept.Leaf->Number, 4);
}

TEST(BinaryEncoding, IntegersKeepTheirSignAndSetsAll32Bits) {
    TAllKinds r;
    r.LoadFrom(TVynRpcFormat::rfBinary,
               FromHex("ffffff7f 0000000000000080 01000000 00000000 00000080 000000000000f07f "
                       "0000000000000000 00000000 00000000 00000000 00000000 00000000 00000000"));
    EXPECT_EQ(r.Int, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(r.Big, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(r.Days.Mask(), 0x80000000u);
    EXPECT_EQ(r.Real, std::numeric_limits<double>::infinity());
    EXPECT_EQ(ToHex(r.SaveTo(TVynRpcFormat::rfBinary).substr(0, 32)),
              "ff ff ff 7f 00 00 00 00 00 00 00 80 01 00 00 00 00 00 00 00 00 00 00 80 00 00 00 00 00 00 f0 7f");
}

TEST(BinaryEncoding, EveryTruncationOfARecordIsAnErrorAndNeverReadsBeyond) {
    const std::string full = FromHex(kAllKindsHex);
    for (size_t n = 0; n < full.size(); ++n) {
        // A copy of exactly n bytes, so that the address sanitizer sees any read past it.
        const std::string cut = full.substr(0, n);
        TAllKinds r;
        EXPECT_THROW(r.LoadFrom(TVynRpcFormat::rfBinary, cut), AdrelonError) << n;
    }
}

TEST(BinaryEncoding, EveryWordSetToAllOnesLoadsOrFailsCleanly) {
    const std::string full = FromHex(kAllKindsHex);
    int failures = 0;
    for (size_t at = 0; at + 4 <= full.size(); ++at) {
        std::string hostile = full;
        hostile.replace(at, 4, "\xff\xff\xff\xff");
        TAllKinds r;
        try {
            EXPECT_LE(r.LoadFrom(TVynRpcFormat::rfBinary, hostile), hostile.size());
        } catch (const AdrelonError&) {
            ++failures;
        }
    }
    EXPECT_GT(failures, 0);
}

namespace {

// A chain of nodes, each the only child of the one before: Level, then Children.
std::string NodeChain(int depth) {
    std::string body = FromHex("00 00 00 00 04 00 00 00 00 00 00 00"); // the innermost node: no children
    for (int i = 1; i < depth; ++i) {
        std::string list = FromHex("01 00 00 00") + body; // one element
        std::string node = FromHex("00 00 00 00");
        const auto n = static_cast<uint32_t>(list.size());
        for (int b = 0; b < 4; ++b) node += static_cast<char>((n >> (8 * b)) & 0xFF);
        body = node + list;
    }
    return body;
}

} // namespace

TEST(BinaryEncoding, NestingIsLimited) {
    // Node, list, node, ...: a chain of 32 nodes is 64 levels, the 33rd node is the 65th.
    TNode ok;
    EXPECT_EQ(ok.LoadFrom(TVynRpcFormat::rfBinary, NodeChain(32)), NodeChain(32).size());
    EXPECT_EQ(ok.SaveTo(TVynRpcFormat::rfBinary), NodeChain(32));
    TNode deep;
    EXPECT_EQ(LoadError(deep, NodeChain(33)), "The binary data of object \"TNode\" nests deeper than 64 levels.");
    TNode veryDeep; // far beyond: still the message, no exhausted stack
    EXPECT_EQ(LoadError(veryDeep, NodeChain(5000)), "The binary data of object \"TNode\" nests deeper than 64 levels.");
    // Saving a record nested that deep fails the same way.
    TNode built;
    TNode* last = &built;
    for (int i = 0; i < 40; ++i) last = &static_cast<TNode&>(last->Children->AddNew());
    EXPECT_THROW(built.SaveTo(TVynRpcFormat::rfBinary), AdrelonError);
}

TEST(BinaryEncoding, ElementsThatReadNoBytesDoNotRunUpTheCount) {
    // TVynRpcParameters has no fields; as an element class its elements read nothing.
    TVynRpcStructArray empties(&TVynRpcParameters::StaticClass());
    EXPECT_EQ(empties.LoadFrom(TVynRpcFormat::rfBinary, FromHex("ff ff ff ff 00")), 4u);
    EXPECT_LE(empties.Count(), 1);
}
