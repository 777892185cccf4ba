// The XML-RPC encoding of records: what is written, what is read, the envelopes, and what
// hostile or broken documents do.

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "rpc/vyn_rpcerror.h"
#include "rpc/vyn_rpcutils.h"
#include "rpc/xml_encoding.h"
#include "tests/rpc/test_records.h"

using namespace rpctest;
using namespace adrelon::common;
using namespace adrelon::rpc;

namespace rpctest {

// The scalar kinds a parameter list writes differently from a structure.
#define TCallWithScalars_FIELDS(F) \
    F(DateTime, When) \
    F(Int64, Big) \
    F(Set, Days, TDays) \
    F(Binary, Data) \
    F(String, Text) \
    F(Array, Numbers, ::adrelon::rpc::TVynRpcIntegerArray)
// The field order of the macro is the order in which the parameters are written and, on the other
// side, read back by position.
VYN_RPC_PARAMS(TCallWithScalars, "Test.Scalars", TCallWithScalars_FIELDS)

} // namespace rpctest

namespace {

TDateTime Date(int y, int mo, int d, int h, int mi, int s) {
    DateTimeParts p;
    p.year = y;
    p.month = mo;
    p.day = d;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    return EncodeDateTime(p);
}

// Returns the message of the AdrelonError the XML load raises, or an empty string when the load
// succeeds, so searching it for a non-empty expected part fails on a silent success.
std::string LoadError(TVynRpcItem& item, std::string_view text) {
    try {
        item.LoadFrom(TVynRpcFormat::rfXmlRpc, text);
    } catch (const AdrelonError& e) {
        return e.what();
    }
    return "";
}

// The helpers paste their arguments in as raw XML without escaping, so callers pass text already
// escaped or typed elements.
std::string Member(const std::string& name, const std::string& value) {
    return "<member><name>" + name + "</name><value>" + value + "</value></member>";
}

std::string Struct(const std::string& members) { return "<struct>" + members + "</struct>"; }

// Response adds an XML declaration and FaultResponse leaves it out, so documents with and without
// one are both read.
std::string Response(const std::string& params) {
    return "<?xml version=\"1.0\"?><methodResponse><params>" + params + "</params></methodResponse>";
}

std::string FaultResponse(const std::string& code, const std::string& message) {
    return "<methodResponse><fault><value><struct><member><name>faultCode</name><value>" + code +
           "</value></member><member><name>faultString</name><value>" + message +
           "</value></member></struct></value></fault></methodResponse>";
}

} // namespace

// A structure leaves out members at their initial value and writes the rest in the order of
// TAllKinds_FIELDS, not the order they were set; Int, Colour, Numbers and Leaves stay initial here
// and are absent.
TEST(XmlEncoding, StructureWritesOnlyNonInitialMembersInTableOrder) {
    TAllKinds r;
    EXPECT_EQ(r.SaveTo(TVynRpcFormat::rfXmlRpc), ""); // all initial: empty text, not an empty struct
    r.Names->Add("n<1");
    r.Leaf->Text = "t";
    r.Subject = "Zażółć & 😀";
    // Days holds the first and third members, bits 0 and 2, so it travels as the mask 5.
    r.Days = {dMon, dWed};
    r.Flag = true;
    r.When = Date(2024, 1, 31, 8, 5, 0);
    // Three bytes make exactly four base64 characters, with no padding.
    r.Data = "\x01\x02\xff";
    r.Real = -0.25;
    r.Big = -5000000000;
    const std::string text = r.SaveTo(TVynRpcFormat::rfXmlRpc);
    // Strings go out as untyped value text with only XML specials escaped, and Leaf as a nested
    // struct holding only its non-initial Text.
    EXPECT_EQ(text, Struct(Member("Big", "<i8>-5000000000</i8>") + Member("Flag", "<boolean>1</boolean>") +
                           Member("Days", "<i4>5</i4>") + Member("Real", "<double>-0.25</double>") +
                           Member("When", "<dateTime.iso8601>20240131T08:05:00</dateTime.iso8601>") +
                           Member("Subject", "Zażółć &amp; 😀") + Member("Data", "<base64>AQL/</base64>") +
                           Member("Leaf", Struct(Member("Text", "t"))) +
                           Member("Names", "<array><data><value>n&lt;1</value></data></array>")));
    TAllKinds back;
    back.LoadFrom(TVynRpcFormat::rfXmlRpc, text);
    EXPECT_TRUE(back.Equals(r)) << back.SaveTo(TVynRpcFormat::rfXmlRpc);
}

// An array element whose record is all initial is still written, as an empty value, so the three
// elements read back in their positions.
TEST(XmlEncoding, ArraysKeepAnAllInitialStructElementInItsPlace) {
    TLeafList list;
    list.AddNew().Number = 1;
    list.AddNew();
    list.AddNew().Text = "c";
    const std::string text = list.SaveTo(TVynRpcFormat::rfXmlRpc);
    EXPECT_EQ(text, "<array><data><value>" + Struct(Member("Number", "<i4>1</i4>")) + "</value><value></value><value>" +
                        Struct(Member("Text", "c")) + "</value></data></array>");
    TLeafList back;
    back.LoadFrom(TVynRpcFormat::rfXmlRpc, text);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_TRUE(back.Equals(list));

    // An empty array still writes its data element.
    TVynRpcIntegerArray empty;
    EXPECT_EQ(empty.SaveTo(TVynRpcFormat::rfXmlRpc), "<array><data></data></array>");
}

// A parameter list writes every field in order, initial or not, and a record field must point at a
// record, else SaveTo raises.
TEST(XmlEncoding, ParameterListWritesEveryValueAndTheEnvelopeIsOneLine) {
    TLeaf leaf;
    TCallWithRecord call;
    // Borrow lets the field refer to leaf, so the values set on leaf below show up in the next
    // SaveTo.
    call.Leaf.Borrow(&leaf);
    // An all-initial record is an empty value here, and False is written.
    EXPECT_EQ(call.SaveTo(TVynRpcFormat::rfXmlRpc),
              "<param><value></value></param><param><value><boolean>0</boolean></value></param>");
    leaf.Number = -3;
    call.Flag = true;
    // Only Leaf and Flag are written; Return belongs to the answer and is left out of the call.
    EXPECT_EQ(TVynRpcXmlRequest::Build(call.MethodName, call.SaveTo(TVynRpcFormat::rfXmlRpc)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodCall><methodName>Test.WithRecord</methodName><params>"
              "<param><value><struct><member><name>Number</name><value><i4>-3</i4></value></member></struct></value>"
              "</param><param><value><boolean>1</boolean></value></param></params></methodCall>");

    TCallWithScalars scalars;
    TVynRpcIntegerArray numbers;
    scalars.Numbers.Borrow(&numbers);
    // Initial scalars still appear: the zero date, 0 as i8, the empty set as i4 0, empty base64,
    // empty text as a bare value and an empty array.
    EXPECT_EQ(scalars.SaveTo(TVynRpcFormat::rfXmlRpc),
              "<param><value><dateTime.iso8601>00000000T00:00:00</dateTime.iso8601></value></param>"
              "<param><value><i8>0</i8></value></param><param><value><i4>0</i4></value></param>"
              "<param><value><base64></base64></value></param><param><value></value></param>"
              "<param><value><array><data></data></array></value></param>");

    // A parameter record whose Leaf field was never borrowed cannot be saved; the message names
    // the field's class and the parameter class.
    TCallWithRecord unassigned;
    try {
        unassigned.SaveTo(TVynRpcFormat::rfXmlRpc);
        FAIL();
    } catch (const AdrelonError& e) {
        EXPECT_STREQ(e.what(), "Object for property TLeaf is not assigned in object TCallWithRecord.");
    }
    // A parameter list with no fields gives empty params inside the envelope.
    TVynRpcParameters none(pfCall);
    EXPECT_EQ(TVynRpcXmlRequest::Build("X.Y", none.SaveTo(TVynRpcFormat::rfXmlRpc)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodCall><methodName>X.Y</methodName><params></params>"
              "</methodCall>");
}

// A methodCall written by the calling side is read by the same class in event form, and an answer
// saved in event form is read by the caller from a methodResponse.
TEST(XmlEncoding, ParametersGoFromCallFormToEventFormAndBack) {
    TCallWithScalars call;
    TVynRpcIntegerArray numbers;
    numbers.Add(-1);
    numbers.Add(std::numeric_limits<int32_t>::max());
    call.Numbers.Borrow(&numbers);
    call.When = Date(1999, 12, 31, 23, 59, 59);
    call.Big = std::numeric_limits<int64_t>::min();
    // Bits 31 and 0: as a signed 32-bit value that is -2147483648 + 1 = -2147483647, the text
    // checked below.
    call.Days = RpcSet<TDay>::FromMask(0x80000001u); // bit 31 travels as a negative <i4>
    call.Data = std::string("\0\xff", 2);
    call.Text = " line\r\nend\t";
    const std::string request = TVynRpcXmlRequest::Build(call.MethodName, call.SaveTo(TVynRpcFormat::rfXmlRpc));
    EXPECT_NE(request.find("<i4>-2147483647</i4>"), std::string::npos);
    // CR goes out as a character reference because XML parsers turn a raw CR into LF; LF and tab
    // stay raw.
    EXPECT_NE(request.find("<value> line&#13;\nend\t</value>"), std::string::npos);
    // pfEvent makes the object read the request side, the methodCall, instead of a response.
    TCallWithScalars event(pfEvent);
    event.LoadFrom(TVynRpcFormat::rfXmlRpc, request);
    EXPECT_EQ(event.When, call.When);
    EXPECT_EQ(event.Big, call.Big);
    EXPECT_EQ(event.Days.Mask(), 0x80000001u);
    EXPECT_EQ(event.Data, call.Data);
    EXPECT_EQ(event.Text, call.Text);
    EXPECT_TRUE(event.Numbers->Equals(numbers));

    // The answering side saves Return; the caller loads it.
    TCallWithInteger answer(pfEvent);
    answer.Return = -42;
    TCallWithInteger caller;
    caller.LoadFrom(TVynRpcFormat::rfXmlRpc, Response(answer.SaveTo(TVynRpcFormat::rfXmlRpc)));
    EXPECT_EQ(caller.Return, -42);
}

// XmlEscape escapes the five XML specials, writes CR as a reference and replaces the characters
// XML 1.0 forbids with the replacement character, while C1 controls stay.
TEST(XmlEncoding, EscapingKeepsEveryDocumentWellFormed) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;"},
        {"cr\r lf\n tab\t", "cr&#13; lf\n tab\t"},
        {std::string("nul\0 bell\x07 esc\x1b", 15), "nul\xEF\xBF\xBD bell\xEF\xBF\xBD esc\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // U+FFFE, U+FFFF
        {"Gr\xFC\xDF \x80", "Grüß €"},                            // not UTF-8: Windows-1252
        {"Zażółć 😀 \xC2\x85", "Zażółć 😀 \xC2\x85"},               // C1 controls are allowed
    };
    for (const Case& c : cases) EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;

    // Every ASCII character survives the trip, controls as U+FFFD.
    TLeaf leaf, back;
    // Codes 1 to 127 in one string; the expected text keeps tab, LF and CR and replaces the other
    // controls below 0x20, so CR must survive the load as well.
    for (int ch = 1; ch < 128; ++ch) leaf.Text += static_cast<char>(ch);
    back.LoadFrom(TVynRpcFormat::rfXmlRpc, leaf.SaveTo(TVynRpcFormat::rfXmlRpc));
    std::string expected;
    for (int ch = 1; ch < 128; ++ch)
        expected += ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r' ? std::string("\xEF\xBF\xBD")
                                                                        : std::string(1, static_cast<char>(ch));
    EXPECT_EQ(back.Text, expected);
}

// IsoIn takes the compact and the dashed form, a time without colons and surrounding blanks, and
// maps both all-zero forms to day 0; everything else is a ConvertError.
TEST(XmlEncoding, IsoDatesReadBothFormsAndRefuseOthers) {
    const TDateTime morning = Date(2024, 1, 31, 8, 5, 0);
    EXPECT_EQ(IsoOut(morning), "20240131T08:05:00");
    EXPECT_EQ(IsoOut(0.0), "00000000T00:00:00");
    // Within half a millisecond of the year 10000: still the last second of 9999.
    EXPECT_EQ(IsoOut(static_cast<double>(DaysFromCivil(10000, 1, 1)) - 1e-9), "99991231T23:59:59");
    struct Case {
        const char* text;
        TDateTime value;
    } good[] = {
        {"20240131T08:05:00", morning},
        {"2024-01-31T08:05:00", morning},
        {"20240131T080500", morning},
        {" 20240131T08:05:00\n", morning},
        {"00000000T00:00:00", 0.0},
        {"0000-00-00T00:00:00", 0.0},
        {"00010101T00:00:00", Date(1, 1, 1, 0, 0, 0)},
        {"99991231T23:59:59", Date(9999, 12, 31, 23, 59, 59)},
    };
    for (const Case& c : good) EXPECT_EQ(IsoIn(c.text), c.value) << c.text;
    // The bad texts are empty or a word, mix the two forms, replace the T, drop seconds, add a
    // zone, give an impossible day, month or hour, or put a letter in a digit's place.
    const char* bad[] = {"",
                         "yesterday",
                         "2024-0131T08:05:00",
                         "202401-31T08:05:00",
                         "20240131 08:05:00",
                         "20240131T08:05",
                         "20240131T08:05:00Z",
                         "20240230T08:05:00",
                         "20241301T08:05:00",
                         "20240131T24:00:00",
                         "2024013lT08:05:00"};
    for (const char* text : bad) EXPECT_THROW(IsoIn(text), ConvertError) << text;
}

// Each case loads a document as other XML-RPC writers produce it and compares the record with one
// filled in by hand.
TEST(XmlEncoding, LoadingReadsWhatOtherWritersSend) {
    struct Case {
        const char* label;
        std::string text;
        std::function<void(TAllKinds&)> expect;
    };
    const Case cases[] = {
        {"pretty-printed, <int> for Int64, base64 in lines, <string>, empty array",
         "<struct>\n<member>\n<name>Int</name>\n<value><int>-7</int></value>\n</member>\n"
         "<member>\n<name>Big</name>\n<value><int>12</int></value>\n</member>\n"
         "<member><name>Subject</name><value><string>  padded  </string></value></member>\n"
         "<member><name>Data</name><value><base64>\nAAEC\n/w==\n</base64></value></member>\n"
         "<member><name>When</name><value><dateTime.iso8601>20240131T08:05:00</dateTime.iso8601></value></member>\n"
         "<member><name>Numbers</name><value><array><data>\n</data></array></value></member>\n"
         "<member><name>Leaves</name><value><array><data>\n<value><struct>\n"
         "<member><name>Number</name><value><int>4</int></value></member>\n</struct></value>\n</data></array></value>"
         "</member>\n</struct>\n",
         [](TAllKinds& r) {
             // int is accepted for the Int64 field Big, a typed string keeps its padding, and
             // base64 split across lines is read as one text.
             r.Int = -7;
             r.Big = 12;
             r.Subject = "  padded  ";
             r.Data = std::string("\0\1\2\xff", 4);
             r.When = Date(2024, 1, 31, 8, 5, 0);
             r.Leaves->AddNew().Number = 4;
         }},
        {"untyped text, references, names in any case",
         Struct(Member("subject", "a &lt; b&#13;&#10;c") + Member("FLAG", "<boolean>true</boolean>") +
                Member("Colour", "<i4>2</i4>") + Member("Real", "<double>1e3</double>") +
                Member("Days", "<int>+3</int>")),
         [](TAllKinds& r) {
             // Member names match in any case, references are decoded, the boolean reads true, 2
             // is the third enumeration value and +3 sets the first two days.
             r.Subject = "a < b\r\nc";
             r.Flag = true;
             r.Colour = clBlue;
             r.Real = 1000.0;
             r.Days = {dMon, dTue};
         }},
        {"unknown members and elements are passed over whole",
         Struct(Member("Unknown", Struct(Member("Int", "<i4>99</i4>"))) +
                Member("Other", "<array><data><value><i4>1</i4></value></data></array>") + Member("Int", "<i4>5</i4>") +
                "<extra><Int>3</Int></extra>" +
                Member("Leaf", Struct(Member("Nope", Struct("")) + Member("Number", "<i4>6</i4>")))),
         [](TAllKinds& r) {
             // Only the known members count; Int inside the unknown struct and inside the extra
             // element must not reach the record.
             r.Int = 5;
             r.Leaf->Number = 6;
         }},
        {"name after value, blanks, extended date, nil, CDATA, comments, base64 text in a string array",
         Struct("<member><value><i4>8</i4></value><name>Int</name></member>" + Member("Subject", "  \n ") +
                Member("When", "<dateTime.iso8601>2024-01-31T08:05:00</dateTime.iso8601>") + Member("Real", "<nil/>") +
                Member("Names", "<array><data><value><![CDATA[x<y]]></value><value><!-- c -->z</value>"
                                "<value><base64>w6Q=</base64></value><value>w6Q=</value></data></array>")),
         [](TAllKinds& r) {
             // The blank Subject and the nil Real leave those fields initial; CDATA and the
             // comment add nothing but their text.
             r.Int = 8;
             r.When = Date(2024, 1, 31, 8, 5, 0);
             r.Names->Add("x<y");
             r.Names->Add("z");
             r.Names->Add("ä");
             r.Names->Add("w6Q="); // text after a base64 element is not decoded
         }},
        {"a document that is not UTF-8 is read as Windows-1252",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Struct(Member("Subject", "Gr\xfc\xdf"
                                                                                      "e \x80")),
         [](TAllKinds& r) { r.Subject = "Grüße €"; }},
        {"each text that is not UTF-8 is read as Windows-1252, the others as UTF-8",
         Struct(Member("Subject", "Stra\xdf"
                                  "e") +
                Member("Names", "<array><data><value>Straße</value>"
                                "<value>Gr\xfc\xdf"
                                "e</value></data></array>")),
         [](TAllKinds& r) {
             // The subject and the second name are not UTF-8 and are converted, while the first
             // name is UTF-8 and kept, so each text is judged on its own.
             r.Subject = "Straße";
             r.Names->Add("Straße");
             r.Names->Add("Grüße");
         }},
        {"empty containers change nothing; an empty struct element keeps its place",
         Struct(
             Member("Leaf", "<struct/>") + Member("Numbers", "<array/>") +
             Member("Leaves", "<array><data><value></value><value><struct></struct></value><value/></data></array>")),
         [](TAllKinds& r) {
             // An empty value, an empty struct and an empty-element value each become a new
             // all-initial element; the empty Leaf struct and empty Numbers array change nothing.
             r.Leaves->AddNew();
             r.Leaves->AddNew();
             r.Leaves->AddNew();
         }},
        {"extension types as Python reads them",
         Struct(Member("Int", "<i2>-3</i2>") +
                Member("Big", "<ex:i8 xmlns:ex=\"http://ws.apache.org/xmlrpc/namespaces/extensions\">"
                              "9000000000</ex:i8>") +
                Member("Real", "<float>0.5</float>") + Member("Subject", "<ex:nil xmlns:ex=\"urn:x\"/>")),
         [](TAllKinds& r) {
             // i2 and float read as integer and double, a namespaced i8 as Int64, and a namespaced
             // nil leaves Subject initial.
             r.Int = -3;
             r.Big = 9000000000;
             r.Real = 0.5;
         }},
        {"blank text is no value", " \r\n", [](TAllKinds&) {}},
    };
    // Each case loads into a fresh record and compares it with Equals; on failure both records are
    // written out as XML for the message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TAllKinds loaded, expected;
        loaded.LoadFrom(TVynRpcFormat::rfXmlRpc, c.text);
        c.expect(expected);
        EXPECT_TRUE(loaded.Equals(expected)) << "loaded:   " << loaded.SaveTo(TVynRpcFormat::rfXmlRpc)
                                             << "\nexpected: " << expected.SaveTo(TVynRpcFormat::rfXmlRpc);
    }
}

// Malformed, oversized, deeply nested or DOCTYPE-carrying documents and values that do not fit
// their field all end in an AdrelonError whose message contains the expected part.
TEST(XmlEncoding, BrokenAndHostileDocumentsGiveAClearError) {
    std::string deep;
    // Each repetition leaves struct, member and value open, so the text nests 600 levels and is
    // never closed; the depth error must come before the missing end is noticed.
    for (int i = 0; i < 200; ++i) deep += "<struct><member><name>Unknown</name><value>";
    // One byte over the limit; the expected message comes from the size check, not from the
    // parser, though the text is not XML.
    const std::string huge(XmlReader::kMaxDocumentSize + 1, '<');
    struct Case {
        const char* label;
        std::string text;
        std::string error; // a part of the message
    };
    // Any DOCTYPE, with entities or an external DTD, is refused by name; 2147483648 is one over
    // the largest int32 and so only fails the 32-bit bounds, while the 20-digit number is beyond
    // 64 bits.
    const Case cases[] = {
        {"truncated", "<struct><member><name>Int</name><value><i4>5</i4></value>",
         "Failed to parse XML: the document ends before </member> (was it cut off?)."},
        {"truncated in a tag", "<struct><member><name>Int</name><value><i4>5</i4></value></mem",
         "Failed to parse XML: "},
        {"not XML", "hello", "Failed to parse XML: the text is no XML document (it does not start with \"<\")."},
        {"only a declaration", "<?xml version=\"1.0\"?>\n", "Failed to parse XML: the document is empty."},
        {"two roots", "<struct></struct><struct></struct>", "Failed to parse XML: "},
        {"raw control character", Struct(Member("Subject", "a\x01z")), "Failed to parse XML: "},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;\">]>" +
             Struct(Member("Subject", "&lol2;")),
         "document type declaration (DOCTYPE)"},
        {"external DTD after a comment", "<!-- x --><!DOCTYPE struct SYSTEM \"http://example.invalid/x.dtd\"><struct/>",
         "document type declaration (DOCTYPE)"},
        {"undeclared entity", Struct(Member("Subject", "&xxe;")), "Failed to parse XML: "},
        {"deep nesting", deep, "nested more than 128 levels deep"},
        {"oversized document", huge, "bytes are accepted"},
        {"number beyond 64 bits", Struct(Member("Int", "<i4>99999999999999999999</i4>")),
         "Invalid value for property \"Int\" in object \"TAllKinds\": \"99999999999999999999\" is too large for a "
         "64-bit integer."},
        {"number beyond 32 bits", Struct(Member("Int", "<i4>2147483648</i4>")), "Does not fit bounds"},
        {"text for an integer", Struct(Member("Int", "abc")),
         "Invalid value for property \"Int\" in object \"TAllKinds\": the text \"abc\" does not fit a field of kind "
         "Integer."},
        {"boolean out of bounds", Struct(Member("Flag", "<boolean>2</boolean>")),
         "Invalid value for property \"Flag\" in object \"TAllKinds\": Does not fit bounds 0 - 1, value is 2."},
        {"enumeration out of bounds", Struct(Member("Colour", "<i4>3</i4>")), "Does not fit bounds 0 - 2, value is 3."},
        {"NaN", Struct(Member("Real", "<double>nan</double>")), "is not a valid floating point value"},
        {"infinity", Struct(Member("Real", "<double>1e999</double>")), "is out of the range of a double"},
        {"impossible date", Struct(Member("When", "<dateTime.iso8601>20240230T00:00:00</dateTime.iso8601>")),
         "is not a valid date-time"},
        {"no date", Struct(Member("When", "<dateTime.iso8601>gestern</dateTime.iso8601>")),
         "is not a date-time of the form yyyymmddThh:nn:ss"},
        {"a string where a number belongs in an array",
         Struct(Member("Numbers", "<array><data><value><i4>x</i4></value></data></array>")),
         "a whole number of 32 bits was expected"},
        {"an array for a record", Struct(Member("Leaf", "<array><data></data></array>")),
         "XML element is not struct (it's \"array\") in \"TLeaf\"."},
        {"a struct for a scalar", Struct(Member("Int", Struct(""))),
         "Property \"Int\" is not assigned or has invalid data type while loading xml data in \"TAllKinds\"."},
        {"text for a record", Struct(Member("Leaf", "text")), "is not assigned or has invalid data type"},
        {"a struct without a name", Struct("<member><value><struct></struct></value></member>"),
         "Cannot find name for struct while loading xml data in \"TAllKinds\" (xml file in wrong order?)."},
        {"two values in a member",
         Struct("<member><name>Int</name><value><i4>1</i4></value><value><i4>2</i4></value></member>"),
         "holds more than one <value>"},
        {"two types in a value", Struct(Member("Int", "<i4>1</i4><i4>2</i4>")), "holds more than one element"},
        {"an element inside a scalar", Struct(Member("Int", "<i4><b>1</b></i4>")), "stands inside <i4>"},
        {"the wrong root", "<array><data></data></array>",
         "XML element is not struct (it's \"array\") in \"TAllKinds\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TAllKinds r;
        // The second LoadError call, into the same r, runs only when the check fails, to print the
        // full message.
        EXPECT_NE(LoadError(r, c.text).find(c.error), std::string::npos) << LoadError(r, c.text);
    }
}

// Parameters load by position; whitespace between elements is ignored and a response carries only
// the single result parameter of the call.
TEST(XmlEncoding, ParameterRecordsLoadPositionally) {
    TCallWithInteger caller;
    caller.LoadFrom(TVynRpcFormat::rfXmlRpc, Response("\n<param>\n<value><int>42</int></value>\n</param>\n"));
    EXPECT_EQ(caller.Return, 42);

    TCallWithRecord withList;
    // Return is the only parameter of a TCallWithRecord response; Leaf and Flag are written by the
    // caller and are not expected back.
    withList.LoadFrom(TVynRpcFormat::rfXmlRpc,
                      Response("<param><value><array><data><value>" + Struct(Member("Text", "a")) +
                               "</value></data></array></value></param>"));
    ASSERT_EQ(withList.Return->Count(), 1);
    EXPECT_EQ(withList.Return->Items(0).Text, "a");

    // A call without a result: an empty <params/>, or nil as some servers send it.
    TVynRpcParameters none(pfCall);
    EXPECT_NO_THROW(none.LoadFrom(TVynRpcFormat::rfXmlRpc, "<methodResponse><params/></methodResponse>"));
    EXPECT_NO_THROW(none.LoadFrom(TVynRpcFormat::rfXmlRpc, Response("<param><value><nil/></value></param>")));

    // In event form the six parameters of a methodCall fill the fields in declaration order; i4 1
    // is the second colour and the last empty value leaves Leaf initial.
    TEventAllScalars event(pfEvent);
    event.LoadFrom(TVynRpcFormat::rfXmlRpc,
                   "<methodCall><methodName>Test.Event</methodName><params>"
                   "<param><value><i4>7</i4></value></param><param><value>n</value></param>"
                   "<param><value><i4>1</i4></value></param><param><value><double>2.5</double></value></param>"
                   "<param><value><array><data><value><i4>3</i4></value></data></array></value></param>"
                   "<param><value></value></param></params></methodCall>");
    EXPECT_EQ(event.ID, 7);
    EXPECT_EQ(event.Name, "n");
    EXPECT_EQ(event.Colour, clGreen);
    EXPECT_EQ(event.Real, 2.5);
    EXPECT_EQ(event.Numbers->Count(), 1);

    struct Case {
        const char* label;
        std::string text;
        std::string error;
    };
    // A second param, a methodCall, a typed string even with digits for an integer, cut text and
    // empty text are each refused.
    const Case cases[] = {
        {"second param", Response("<param><value><i4>1</i4></value></param><param><value><i4>2</i4></value></param>"),
         "Too many parameters while loading xml data in \"TCallWithInteger\"."},
        {"a call instead of a response", "<methodCall><params></params></methodCall>", "not a <methodResponse>"},
        {"wrong type", Response("<param><value><string>42</string></value></param>"),
         "Invalid value for property \"Return\" in object \"TCallWithInteger\""},
        {"truncated", "<methodResponse><params><param><value><i4>1</i4>", "Failed to parse XML: "},
        {"empty", "", "Failed to parse XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TCallWithInteger r;
        EXPECT_NE(LoadError(r, c.text).find(c.error), std::string::npos) << LoadError(r, c.text);
    }
    // A fault that reaches the loader is raised, not taken for an empty result.
    TCallWithInteger faulted;
    try {
        faulted.LoadFrom(TVynRpcFormat::rfXmlRpc, FaultResponse("<int>812</int>", "gesperrt"));
        FAIL();
    } catch (const EVynRpcUserError& e) {
        EXPECT_EQ(e.Code(), 112);
        EXPECT_STREQ(e.what(), "gesperrt");
    }
}

// Parse checks the shape of a methodResponse: exactly one of params or fault, and a fault holding
// a struct with an integer-typed faultCode. Code 0 still counts as a fault, and the message may be
// typed or untyped and has its references decoded. Shape errors share one message, while cut-off
// XML raises XmlError.
TEST(XmlEncoding, ResponseCheckFindsFaultsAndRefusesOtherDocuments) {
    struct Case {
        const char* label;
        std::string text;
        bool valid;
        bool fault;
        int64_t code;
        std::string message;
    };
    const Case cases[] = {
        {"result", Response("<param><value><i4>1</i4></value></param>"), true, false, 0, ""},
        {"empty params", "<methodResponse><params></params></methodResponse>", true, false, 0, ""},
        {"empty-element params", "<?xml version=\"1.0\"?>\n<methodResponse><params/></methodResponse>\n", true, false,
         0, ""},
        {"user error", FaultResponse("<int>812</int>", "<string>Kontakt &amp; gesperrt</string>"), true, true, 812,
         "Kontakt & gesperrt"},
        {"code 0 is a fault too", FaultResponse("<i4>0</i4>", "kaputt"), true, true, 0, "kaputt"},
        {"Windows-1252 message",
         FaultResponse("<i4>5</i4>", "Gr\xfc\xdf"
                                     "e"),
         true, true, 5, "Grüße"},
        {"faultCode as string", FaultResponse("<string>812</string>", "x"), false, false, 0, ""},
        {"faultCode not a number", FaultResponse("<int>x</int>", "x"), false, false, 0, ""},
        {"no body", "<methodResponse></methodResponse>", false, false, 0, ""},
        {"empty root", "<methodResponse/>", false, false, 0, ""},
        {"params and fault", "<methodResponse><params/><fault/></methodResponse>", false, false, 0, ""},
        {"a call", "<methodCall><params/></methodCall>", false, false, 0, ""},
        {"fault without struct", "<methodResponse><fault><value><i4>1</i4></value></fault></methodResponse>", false,
         false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TVynRpcXmlResponse response;
        if (!c.valid) {
            try {
                response.Parse(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const AdrelonError& e) {
                EXPECT_STREQ(e.what(), "Failed to parse XML: Invalid method response.");
            }
            continue;
        }
        response.Parse(c.text);
        EXPECT_EQ(response.IsFault(), c.fault);
        EXPECT_EQ(response.FaultCode(), c.code);
        EXPECT_EQ(response.FaultString(), c.message);
    }
    TVynRpcXmlResponse truncated;
    // A cut-off document raises XmlError from the parser rather than the invalid-response message.
    EXPECT_THROW(truncated.Parse("<methodResponse><params><param><value>"), XmlError);
}

// The one-pass read of an answer (check and load together) ends as the check followed by the
// load does: the same result, the same fault, or an error; where the load fails first in a
// document that the check refuses further on, ParseInto raises the load's error and the client
// then asks Parse (which gives the check's, as before).
TEST(XmlEncoding, OnePassReadEndsAsCheckThenLoad) {
    // The cases cover a result, a fault, a type error, a second root, cut text, a load error
    // before a fault element, a second params, no result, a call and too many params.
    const std::string cases[] = {
        Response("<param><value><int>42</int></value></param>"),
        FaultResponse("<int>812</int>", "<string>gesperrt</string>"),
        Response("<param><value><string>x</string></value></param>"),         // not a number
        Response("<param><value><int>1</int></value></param>") + "<more/>",   // a second root
        Response("<param><value><int>1</int></value></param>").substr(0, 60), // cut short
        "<methodResponse><params><param><value><int>x</int></value></param></params><fault/></methodResponse>",
        "<methodResponse><params><param><value><int>7</int></value></param></params><params/></methodResponse>",
        "<methodResponse><params/></methodResponse>",
        "<methodCall><params/></methodCall>",
        "<methodResponse><params><param><value><int>7</int></value></param><param><value><int>8</int></value>"
        "</param></params></methodResponse>", // too many parameters
    };
    // Turns either route into text, the result or the error message, so the two can be compared as
    // strings.
    const auto outcome = [](const std::function<void(TCallWithInteger&)>& read) {
        TCallWithInteger call;
        try {
            read(call);
            return "result " + std::to_string(call.Return);
        } catch (const std::exception& e) {
            return std::string("error ") + e.what();
        }
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const std::string apart = outcome([&](TCallWithInteger& call) {
            TVynRpcXmlResponse response;
            response.Parse(text);
            response.RaiseIfFault();
            call.LoadFrom(TVynRpcFormat::rfXmlRpc, text);
        });
        const std::string once = outcome([&](TCallWithInteger& call) {
            TVynRpcXmlResponse response;
            try {
                response.ParseInto(text, call);
            } catch (const AdrelonError&) {
                response.Parse(text); // what the client does when the load failed
                // Reached only when Parse accepts the document, so the load's error goes on; when
                // Parse refuses, its own error leaves instead.
                throw;
            }
            response.RaiseIfFault();
        });
        EXPECT_EQ(once, apart);
    }
}

// RaiseIfFault maps codes as RaiseRpcError does: 812 becomes user error 112 and 701 user error 1,
// while 700, 0 and -5 stay EVynRpcError with their code.
TEST(XmlEncoding, FaultsRaiseByTheSevenHundredRule) {
    struct Case {
        int64_t code;
        bool user;
        int32_t raised;
    } cases[] = {{812, true, 112}, {701, true, 1}, {700, false, 700}, {0, false, 0}, {-5, false, -5}};
    for (const Case& c : cases) {
        TVynRpcXmlResponse response;
        // Code 0 comes with an empty message, so the raised error must supply its own text.
        response.Parse(FaultResponse("<int>" + std::to_string(c.code) + "</int>", c.code ? "Fehler" : ""));
        try {
            response.RaiseIfFault();
            ADD_FAILURE() << c.code << " not raised";
        } catch (const EVynRpcError& e) {
            EXPECT_EQ(dynamic_cast<const EVynRpcUserError*>(&e) != nullptr, c.user) << c.code;
            EXPECT_EQ(e.Code(), c.raised);
            if (c.code == 0) {
                EXPECT_STREQ(e.what(), "The server reported error 0 without a message.");
            }
        }
    }
    TVynRpcXmlResponse success;
    // A response without a fault raises nothing.
    success.Parse("<methodResponse><params/></methodResponse>");
    EXPECT_NO_THROW(success.RaiseIfFault());
}
