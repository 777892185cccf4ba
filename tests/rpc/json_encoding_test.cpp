// The JSON-RPC encoding of records: what is written, what is read, and the envelopes.

#include <gtest/gtest.h>

#include "rpc/json_encoding.h"
#include "rpc/vyn_rpcerror.h"
#include "tests/rpc/test_records.h"

using namespace rpctest;
using namespace adrelon::common;
using namespace adrelon::rpc;

namespace {

// Returns the message of the AdrelonError that loading the JSON text raised, or an empty string
// when the load succeeded, so that table cases can compare exact messages; exceptions of other
// types pass through to the test.
std::string LoadError(TVynRpcItem& item, std::string_view text) {
    try {
        item.LoadFrom(TVynRpcFormat::rfJsonRpc, text);
    } catch (const AdrelonError& e) {
        return e.what();
    }
    return "";
}

} // namespace

// Saving writes members in the record's table order, not the order they were set here, and leaves
// out every member still at its initial value.
TEST(JsonEncoding, StructureWritesOnlyNonInitialMembersInTableOrder) {
    TAllKinds r;
    EXPECT_EQ(r.SaveTo(TVynRpcFormat::rfJsonRpc), ""); // all initial: empty text, not {}
    r.Names->Add("n\"1");
    r.Leaf->Text = "t";
    r.Subject = "Zażółć / 😀";
    r.Days = {dMon, dWed};
    r.Flag = true;
    r.When = 43831.0; // 2020-01-01
    r.Data = "\x01\x02\xff";
    r.Real = -0.25;
    // Worked values: the set {dMon, dWed} is written as its mask 5; the day number 43831 becomes
    // (43831 - 25569) * 86400 = 1577836800 seconds; the bytes 01 02 FF become the base64 text
    // AQL/; and "/" in Subject is escaped as \/.
    EXPECT_EQ(r.SaveTo(TVynRpcFormat::rfJsonRpc),
              R"({"Flag":true,"Days":5,"Real":-0.25,"When":1577836800,"Subject":"Zażółć \/ 😀","Data":"AQL/",)"
              R"("Leaf":{"Text":"t"},"Names":["n\"1"]})");
}

// The second element is left at its initial values, so three elements save as two; an empty array
// still saves as [], unlike an all-initial structure, which saves as empty text.
TEST(JsonEncoding, EmptyStructElementsAreLeftOut) {
    TLeafList list;
    list.AddNew().Number = 1;
    list.AddNew();
    list.AddNew().Text = "c";
    EXPECT_EQ(list.SaveTo(TVynRpcFormat::rfJsonRpc), R"([{"Number":1},{"Text":"c"}])");
    TVynRpcIntegerArray empty;
    EXPECT_EQ(empty.SaveTo(TVynRpcFormat::rfJsonRpc), "[]");
}

// A parameter list saves as comma-separated values without brackets, and Build puts them inside
// the params array of the request.
TEST(JsonEncoding, ParameterListWritesEveryValue) {
    TLeaf leaf;
    TCallWithRecord call;
    call.Leaf.Borrow(&leaf);
    EXPECT_EQ(call.SaveTo(TVynRpcFormat::rfJsonRpc), "{},false"); // an all-initial record is {} here, false is written
    leaf.Number = -3;
    call.Flag = true;
    EXPECT_EQ(TVynRpcJsonRequest::Build(call.MethodName, call.SaveTo(TVynRpcFormat::rfJsonRpc)),
              R"({"version":"1.1","method":"Test.WithRecord","params":[{"Number":-3},true]})");

    // The Leaf field of a new call is unassigned, so saving it raises an error that names the
    // class of the field and of the owner.
    TCallWithRecord unassigned;
    try {
        unassigned.SaveTo(TVynRpcFormat::rfJsonRpc);
        FAIL();
    } catch (const AdrelonError& e) {
        EXPECT_STREQ(e.what(), "Object for property TLeaf is not assigned in object TCallWithRecord.");
    }
    // A parameter list with no parameters still gives a params array holding one null.
    TVynRpcParameters none(pfCall);
    EXPECT_EQ(TVynRpcJsonRequest::Build("X.Y", none.SaveTo(TVynRpcFormat::rfJsonRpc)),
              R"({"version":"1.1","method":"X.Y","params":[null]})");
}

// NaN and a day number as large as 1e300 have no JSON form; for the date, the message also names
// the property, which is checked by searching for "When" in quotes.
TEST(JsonEncoding, NonFiniteNumbersAreRejectedWhenWriting) {
    TAllKinds r;
    r.Real = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(r.SaveTo(TVynRpcFormat::rfJsonRpc), AdrelonError);
    TAllKinds d;
    d.When = 1e300;
    try {
        d.SaveTo(TVynRpcFormat::rfJsonRpc);
        FAIL();
    } catch (const AdrelonError& e) {
        EXPECT_NE(std::string(e.what()).find("\"When\""), std::string::npos) << e.what();
    }
}

// Checks that member names match whatever their case, that unknown members are skipped with all
// their nested content, and that text after the top-level object is ignored.
TEST(JsonEncoding, StructureLoadsByNameIgnoringCaseAndSkipsUnknownMembersWhole) {
    TAllKinds r;
    r.Int = 77;
    const char* text = R"( {"subject":"\u20ac","unknown":{"Int":5,"Leaf":{"Number":9},"x":[{"Int":6}]},)"
                       R"("INT":12,"Leaf":{"Number":3,"Text":null,"Extra":[1,[2]]},"Numbers":[1,-2],)"
                       R"("Names":["a",5,null],"Leaves":[{"Number":1},7,{"Text":"b"}],"When":1577836800,)"
                       R"("Data":"AQL/","Days":"5","Real":1.5e2,"Big":-9007199254740993,"Flag":true} trailing)";
    r.LoadFrom(TVynRpcFormat::rfJsonRpc, text);
    EXPECT_EQ(r.Subject, "\xE2\x82\xAC");
    EXPECT_EQ(r.Int, 12); // the Int inside "unknown" did not reach the record
    EXPECT_EQ(r.Leaf->Number, 3);
    EXPECT_EQ(r.Numbers->Count(), 2);
    EXPECT_EQ(r.Names->Count(), 3);
    // A number inside a text array is kept as its digits, and null becomes an empty text.
    EXPECT_EQ(r.Names->Items(1), "5");
    EXPECT_EQ(r.Names->Items(2), "");
    // The element 7 is not an object, so it is dropped and only two leaves load.
    EXPECT_EQ(r.Leaves->Count(), 2);
    EXPECT_EQ(r.Leaves->Items(1).Text, "b");
    EXPECT_EQ(r.When, 43831.0);
    EXPECT_EQ(r.Data, "\x01\x02\xff");
    EXPECT_EQ(r.Days.Mask(), 5u);
    EXPECT_EQ(r.Real, 150.0);
    // This value lies beyond 2^53, where a double can't hold it exactly, so the exact result shows
    // that Big is read as an integer.
    EXPECT_EQ(r.Big, -9007199254740993LL);
    EXPECT_TRUE(r.Flag);
}

// Limits of each kind (INT32_MIN, INT64_MAX, every bit of the day mask, control characters, NUL
// and 0xFF bytes, an empty text in a list) must survive a save and a load.
TEST(JsonEncoding, RoundTripOfEveryKind) {
    TAllKinds a;
    a.Int = INT32_MIN;
    a.Big = INT64_MAX;
    a.Flag = true;
    a.Colour = clBlue;
    a.Days = TDays::FromMask(0xFFFFFFFFu);
    a.Real = 0.1;
    a.When = 45000.75;
    a.Subject = "ctl\x01\x7f \"q\" \\ / Příliš žluťoučký kůň 😀";
    a.Data = std::string("\0\x01\xfe\xff", 4);
    a.Leaf->Number = 1;
    a.Numbers->Add(INT32_MAX);
    a.Names->Add("");
    a.Leaves->AddNew().Text = "x";
    TAllKinds b;
    // When the records differ, the failure message prints both saved texts.
    b.LoadFrom(TVynRpcFormat::rfJsonRpc, a.SaveTo(TVynRpcFormat::rfJsonRpc));
    EXPECT_TRUE(a.Equals(b)) << a.SaveTo(TVynRpcFormat::rfJsonRpc) << "\n" << b.SaveTo(TVynRpcFormat::rfJsonRpc);
}

// Each case loads one bad text into a fresh record and must give exactly this message. Positions
// count from 1, so the 8-character text {"Int":1 ends at position 9.
TEST(JsonEncoding, BadValuesGiveClearErrors) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"Int":2147483648})",
         "Invalid value for property \"Int\" in object \"TAllKinds\": Does not fit bounds -2147483648 - 2147483647, "
         "value is 2147483648."},
        {R"({"Int":99999999999999999999999})",
         "Invalid value for property \"Int\" in object \"TAllKinds\": \"99999999999999999999999\" is too large for a "
         "64-bit integer."},
        {R"({"Int":1.5})",
         "Invalid value for property \"Int\" in object \"TAllKinds\": \"1.5\" is not a whole number."},
        {R"({"Colour":3})",
         "Invalid value for property \"Colour\" in object \"TAllKinds\": Does not fit bounds 0 - 2, value is 3."},
        {R"({"Flag":2})",
         "Invalid value for property \"Flag\" in object \"TAllKinds\": Does not fit bounds 0 - 1, value is 2."},
        {R"({"Real":1e400})",
         "Invalid value for property \"Real\" in object \"TAllKinds\": \"1e400\" is out of the range of a double."},
        {R"({"When":999999999999999})",
         "Invalid value for property \"When\" in object \"TAllKinds\": \"999999999999999\" seconds is not a date in "
         "the years 1 to 9999."},
        {R"({"Big":"abc"})",
         "Invalid value for property \"Big\" in object \"TAllKinds\": \"abc\" is not a whole number."},
        {R"({"Numbers":[1,"x"]})",
         "Invalid element \"x\" in \"TVynRpcIntegerArray\": a whole number of 32 bits was expected."},
        {R"({"Leaf":[1]})",
         "Property \"Leaf\" is not assigned or has invalid data type while loading json data in \"TAllKinds\"."},
        {R"({"Int":1)", "Failed to parse JSON: unexpected end of text inside an object at position 9."},
        {R"([1])", "The JSON data for \"TAllKinds\" is not an object."},
    };
    for (const Case& c : cases) {
        TAllKinds r;
        EXPECT_EQ(LoadError(r, c.text), c.message) << c.text;
    }
}

// Loading the empty text that an all-initial structure saves to leaves the record unchanged, so
// Int keeps its 5.
TEST(JsonEncoding, AllInitialStructureSavesToEmptyTextAndLoadsFromIt) {
    TAllKinds r;
    r.Int = 5;
    r.LoadFrom(TVynRpcFormat::rfJsonRpc, r.SaveTo(TVynRpcFormat::rfJsonRpc));
    EXPECT_EQ(r.Int, 5);
    TAllKinds empty;
    r.LoadFrom(TVynRpcFormat::rfJsonRpc, empty.SaveTo(TVynRpcFormat::rfJsonRpc));
    EXPECT_EQ(r.Int, 5); // no members: nothing changes
    TCallWithInteger call;
    // A parameter record, unlike a structure, does not accept blank text: the single space gives
    // an error at position 2, just past the end.
    EXPECT_EQ(LoadError(call, " "), "Failed to parse JSON: the text holds no JSON value at position 2.");
}

// true and false load as 1 and 0 into integer, boolean, set and enumeration fields, whether they
// are written as literals or as text in any case. Colour set from "true" takes the value 1, which
// is clGreen.
TEST(JsonEncoding, TrueAndFalseFillNumericFields) {
    TAllKinds r;
    r.LoadFrom(TVynRpcFormat::rfJsonRpc, R"({"Int":true,"Flag":"TRUE","Days":false,"Colour":"true"})");
    EXPECT_EQ(r.Int, 1);
    EXPECT_TRUE(r.Flag);
    EXPECT_EQ(r.Days.Mask(), 0u);
    EXPECT_EQ(r.Colour, clGreen);
}

// Unlike an empty text, an explicit null resets the field to its initial value: Subject goes from
// "x" to "" and Int from 3 to 0, while a null object field stays assigned.
TEST(JsonEncoding, NullLeavesTheInitialValue) {
    TAllKinds r;
    r.Subject = "x";
    r.Int = 3;
    r.LoadFrom(TVynRpcFormat::rfJsonRpc, R"({"Subject":null,"Int":null,"Leaf":null,"Numbers":null})");
    EXPECT_EQ(r.Subject, "");
    EXPECT_EQ(r.Int, 0);
    EXPECT_TRUE(r.Leaf);
}

// In call form only the result member is read, into Return; params and id are ignored.
TEST(JsonEncoding, CallFormLoadsResultIntoReturn) {
    TCallWithInteger call;
    call.ID = 4;
    call.LoadFrom(TVynRpcFormat::rfJsonRpc, R"({"version":"1.1","result":5,"error":null})");
    EXPECT_EQ(call.Return, 5);
    EXPECT_EQ(call.ID, 4); // parameters are not loaded in call form

    TCallWithRecord withList;
    withList.LoadFrom(TVynRpcFormat::rfJsonRpc,
                      R"({"id":1,"params":[{"Number":8}],"result":[{"Number":1},{"Text":"b"}],"version":"1.1"})");
    ASSERT_EQ(withList.Return->Count(), 2);
    EXPECT_EQ(withList.Return->Items(1).Text, "b");
    // The params array held a leaf, but Leaf is still unassigned, which shows that params were not
    // loaded.
    EXPECT_FALSE(withList.Leaf);

    // A scalar result for a list Return and a list result for a scalar Return each give a
    // different message.
    TCallWithRecord scalarForList;
    EXPECT_EQ(LoadError(scalarForList, R"({"version":"1.1","result":5})"),
              "Unknown data type while loading json data in \"TCallWithRecord\".");
    TCallWithInteger listForScalar;
    EXPECT_EQ(LoadError(listForScalar, R"({"version":"1.1","result":[5]})"),
              "Property \"Return\" is not assigned or has invalid data type while loading json data in "
              "\"TCallWithInteger\".");
    // A message whose top level is not an object fails before any member is read.
    EXPECT_EQ(LoadError(listForScalar, "[]"), "Failed to parse JSON: a JSON-RPC message must be an object.");
}

// In event form, params given as an array fill the parameters in order: 2 gives clBlue. Elements
// beyond the last parameter, such as "extra" and {}, are ignored. Params given as an object load
// by name.
TEST(JsonEncoding, EventFormLoadsParamsByPosition) {
    TEventAllScalars event(pfEvent);
    event.LoadFrom(TVynRpcFormat::rfJsonRpc,
                   R"({"version":"1.1","method":"Test.Event",)"
                   R"("params":[7,"\u00e9",2,0.5,[1,2,3],{"Number":4,"Unknown":{"Number":5}},"extra",{}]})");
    EXPECT_EQ(event.ID, 7);
    EXPECT_EQ(event.Name, "\xC3\xA9");
    EXPECT_EQ(event.Colour, clBlue);
    EXPECT_EQ(event.Real, 0.5);
    EXPECT_EQ(event.Numbers->Count(), 3);
    EXPECT_EQ(event.Leaf->Number, 4);

    TEventAllScalars named(pfEvent);
    named.LoadFrom(TVynRpcFormat::rfJsonRpc, R"({"params":{"Name":"n","ID":3}})");
    EXPECT_EQ(named.ID, 3);
    EXPECT_EQ(named.Name, "n");
}

// Each case parses one response. The version may be the text "1.1" or the number 1.1. Code 0 still
// counts as an error. A non-numeric code reads as 0. An error given as plain text becomes the
// message. An error member nested inside result is not an error.
TEST(JsonResponse, ChecksVersionAndReadsErrors) {
    struct Case {
        const char* text;
        bool isError;
        int64_t code;
        const char* message;
        const char* failure;
    } cases[] = {
        {R"({"version":"1.1","result":5,"error":null})", false, 0, "", nullptr},
        {R"({"result":5,"version":1.1})", false, 0, "", nullptr},
        {R"({"version":"1.1","error":{"code":1234,"message":"Gr\u00fc\u00df \ud83d\ude00","data":{"x":[1]}}})", true,
         1234, "Grüß 😀", nullptr},
        {R"({"version":"1.1","error":{"code":0,"message":"zero is an error too"}})", true, 0, "zero is an error too",
         nullptr},
        {R"({"version":"1.1","error":{"name":"JSONRPCError","code":"x"}})", true, 0, "", nullptr},
        {R"({"version":"1.1","error":"plain text"})", true, 0, "plain text", nullptr},
        {R"({"version":"1.1","result":{"error":{"code":5}}})", false, 0, "", nullptr},
        {R"({"result":5})", false, 0, "", "Failed to parse JSON: Missing JSON-RPC version (version 1.1 expected)."},
        {R"({"version":"2.0","result":5})", false, 0, "",
         "Failed to parse JSON: Invalid JSON-RPC version (version 1.1 expected)."},
        {R"({"version":{"v":"1.1"}})", false, 0, "",
         "Failed to parse JSON: Invalid JSON-RPC version (version 1.1 expected)."},
        {R"({"version":"1.1","result":[1,2)", false, 0, "",
         "Failed to parse JSON: unexpected end of text inside an array at position 31."},
        {"", false, 0, "", "Failed to parse JSON: the text holds no JSON value at position 1."},
        {"<html>", false, 0, "", "Failed to parse JSON: unexpected \"<\", a value was expected at position 1."},
    };
    // A case with a failure message must throw exactly that message; a case without one must parse
    // and give the expected error fields.
    for (const Case& c : cases) {
        TVynRpcJsonResponse r;
        try {
            r.Parse(c.text);
            EXPECT_EQ(c.failure, nullptr) << c.text;
            EXPECT_EQ(r.IsError(), c.isError) << c.text;
            EXPECT_EQ(r.ErrorCode(), c.code) << c.text;
            EXPECT_EQ(r.ErrorMessage(), c.message) << c.text;
        } catch (const AdrelonError& e) {
            ASSERT_NE(c.failure, nullptr) << c.text << ": " << e.what();
            EXPECT_STREQ(e.what(), c.failure);
        }
    }
}

// Under the 700 rule, code 1700 becomes a user error with code 1700 - 700 = 1000 and keeps the
// server's message.
TEST(JsonResponse, RaisesTheServersErrorByThe700Rule) {
    TVynRpcJsonResponse r;
    r.Parse(R"({"version":"1.1","error":{"code":1700,"message":"Item not found"}})");
    try {
        r.RaiseIfError();
        FAIL();
    } catch (const EVynRpcUserError& e) {
        EXPECT_EQ(e.Code(), 1000);
        EXPECT_STREQ(e.what(), "Item not found");
    }
    // Code 0 is not changed into a user error: it is raised as an EVynRpcError, and the missing
    // message is replaced by a text naming the code.
    r.Parse(R"({"version":"1.1","error":{"code":0}})");
    try {
        r.RaiseIfError();
        FAIL();
    } catch (const EVynRpcUserError&) {
        FAIL() << "not a user error";
    } catch (const EVynRpcError& e) {
        EXPECT_EQ(e.Code(), 0);
        EXPECT_STREQ(e.what(), "The server reported error 0 without a message.");
    }
    r.Parse(R"({"version":"1.1","result":1,"error":null})");
    EXPECT_NO_THROW(r.RaiseIfError());
}
