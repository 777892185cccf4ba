// Every API record class through the XML-RPC encoding, directly and through real peers:
// Python's xmlrpc.client (reads our calls and responses and writes them back in its own
// form) and the groupware server simulator's XML-RPC reader and writer.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/rpc_apiclasses.h"
#include "api/rpc_groupslib_types.h"
#include "api/rpc_infolib_types.h"
#include "api/rpc_itemslib_types.h"
#include "api/rpc_userfieldslib_types.h"
#include "api/rpc_userslib_types.h"
#include "common/coding.h"
#include "common/files.h"
#include "rpc/vyn_rpcerror.h"
#include "rpc/xml_encoding.h"
#include "tests/api/record_fill.h"
#include "tests/rpc/test_records.h"
#include "tests/support/python_script.h"

using namespace adrelon::common;
using namespace adrelon::rpc;
using namespace adrelon::api;

namespace {

// True only when the record is a parameter set and f is the very field object its ReturnField
// points to; this compares addresses, not names. It serves as the FillRecord filter that fills or
// skips the Return alone.
bool IsReturn(const TVynRpcItem& item, const RpcField& f) {
    return item.Family() == RpcFamily::Parameters && static_cast<const TVynRpcParameters&>(item).ReturnField() == &f;
}

// XML 1.0 cannot carry most control characters; the encoding sends them as U+FFFD. This is
// what a record filled by FillRecord looks like after any trip through XML.
std::string AsXmlCarriesIt(const std::string& text) {
    // The text is checked byte by byte, and each byte below 0x20 other than tab, newline and CR
    // becomes the three UTF-8 bytes of U+FFFD. For example, "a\x01b" turns into "a", EF BF BD,
    // "b". Bytes of 0x80 and above pass unchanged after the unsigned cast, so multibyte UTF-8 such
    // as "ż" survives.
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// Rewrites an expected record in place into the form it takes after one XML trip. Every string
// field and string array entry is mapped through AsXmlCarriesIt, and struct arrays and object
// fields are handled recursively.
void ExpectXmlForm(TVynRpcItem& item) {
    if (item.Family() == RpcFamily::Array) {
        auto& array = static_cast<TVynRpcArray&>(item);
        if (array.ArrayKind() == RpcArrayKind::String) {
            auto& strings = static_cast<TVynRpcStringArray&>(array);
            // The strings are mapped into a copy first. The array is then cleared and refilled
            // from the copy, so the entries keep their order.
            TVynRpcStringArray copy;
            for (int i = 0; i < strings.Count(); ++i) copy.Add(AsXmlCarriesIt(strings.Items(i)));
            strings.Clear();
            for (int i = 0; i < copy.Count(); ++i) strings.Add(copy.Items(i));
        } else if (array.ArrayKind() == RpcArrayKind::Struct) {
            auto& structs = static_cast<TVynRpcStructArray&>(array);
            for (int i = 0; i < structs.Count(); ++i) ExpectXmlForm(structs.Items(i));
        }
        // An array is handled wholly by its items, so its fields are not walked.
        return;
    }
    for (const RpcField& f : item.Fields()) {
        if (f.kind == RpcKind::String) item.SetText(f, AsXmlCarriesIt(item.GetText(f)));
        // Object fields that are null are skipped, so records without sub-objects need no special
        // case.
        if (f.IsObject() && item.GetObject(f)) ExpectXmlForm(*item.GetObject(f));
    }
}

// One text to send and the check of what comes back.
struct Exchange {
    // Python treats "value" the same as "response", because a value is sent inside a
    // methodResponse wrapper.
    std::string kind; // "value", "request" or "response"
    std::string label;
    std::string text;
    std::function<void(const std::string& received)> check;
};

// Loads the first struct or array of a document (a value wrapped in a response).
void LoadWrappedValue(TVynRpcItem& item, const std::string& text) {
    // Reader events are skipped until the first struct or array start tag, so the methodResponse,
    // params, param and value wrappers are passed over. The reader, positioned on that tag, is
    // then handed to XmlLoadValue.
    XmlReader reader(text);
    while (reader.Next()) {
        if (reader.Part() == XmlPart::StartTag && (reader.Name() == "struct" || reader.Name() == "array")) {
            XmlLoadValue(item, reader);
            return;
        }
    }
    // Reached only when the text holds no struct or array, including when the value is a bare
    // scalar. FAIL records the failure and leaves item as created.
    FAIL() << "no value in " << text.substr(0, 200);
}

std::string WrapResponse(const std::string& value) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodResponse><params><param><value>" + value +
           "</value></param></params></methodResponse>";
}

// The exchanges of all API classes. Records live in keep.
std::vector<Exchange> BuildExchanges(std::vector<std::shared_ptr<TVynRpcItem>>& keep) {
    std::vector<Exchange> out;
    // The same seed variable goes to every FillRecord call in the loop, for plain records and
    // parameter sets alike.
    int seed = 1;
    for (const RpcClassInfo* cls : ApiRecordClasses()) {
        // A class without createParameters is a plain record. It yields one "value" exchange whose
        // text is the record wrapped as a response result.
        if (!cls->createParameters) {
            std::shared_ptr<TVynRpcItem> sent = cls->create();
            apitest::FillRecord(*sent, seed);
            keep.push_back(sent);
            out.push_back({"value", cls->name, WrapResponse(sent->SaveTo(TVynRpcFormat::rfXmlRpc)),
                           [cls, sent](const std::string& received) {
                               std::unique_ptr<TVynRpcItem> loaded = cls->create();
                               LoadWrappedValue(*loaded, received);
                               std::unique_ptr<TVynRpcItem> expected = cls->create();
                               // The expectation is built on a copy, so sent stays as filled and
                               // the failure message shows what actually went out.
                               expected->Assign(*sent);
                               ExpectXmlForm(*expected);
                               EXPECT_TRUE(loaded->Equals(*expected))
                                   << cls->name << "\nsent:   " << sent->SaveTo(TVynRpcFormat::rfXmlRpc)
                                   << "\nloaded: " << loaded->SaveTo(TVynRpcFormat::rfXmlRpc);
                           }});
            continue;
        }
        // The call: arguments saved in call form, loaded by the receiving side in event form.
        std::shared_ptr<TVynRpcParameters> call = cls->createParameters(pfCall);
        // Every field except the Return is filled, because a call carries only its arguments.
        apitest::FillRecord(*call, seed, [](const TVynRpcItem& r, const RpcField& f) { return !IsReturn(r, f); });
        keep.push_back(call);
        out.push_back({"request", cls->name,
                       TVynRpcXmlRequest::Build(cls->method, call->SaveTo(TVynRpcFormat::rfXmlRpc)),
                       [cls, call](const std::string& received) {
                           // The receiving side reads the call in event form. The check compares
                           // it field by field over cls->fields and leaves out the Return, which
                           // the call never set.
                           std::unique_ptr<TVynRpcParameters> event = cls->createParameters(pfEvent);
                           event->LoadFrom(TVynRpcFormat::rfXmlRpc, received);
                           std::unique_ptr<TVynRpcParameters> expected = cls->createParameters(pfEvent);
                           expected->Assign(*call);
                           ExpectXmlForm(*expected);
                           for (const RpcField& f : cls->fields) {
                               if (!IsReturn(*call, f)) {
                                   EXPECT_TRUE(apitest::SameField(*expected, *event, f)) << cls->name << "." << f.name;
                               }
                           }
                       }});
        // A call without a Return adds only its request exchange. A call with one adds a second,
        // response exchange, which is how the total in the first test comes to be classes plus
        // calls with a Return.
        if (!call->ReturnField()) continue;
        // The result: Return saved by the answering side, loaded into the caller's Return.
        std::shared_ptr<TVynRpcParameters> answer = cls->createParameters(pfEvent);
        // An object Return is given a fresh instance of its declared class before filling, so
        // FillRecord has an object to fill.
        if (answer->ReturnField()->IsObject())
            answer->SetObject(*answer->ReturnField(), answer->ReturnField()->declaredClass().create());
        apitest::FillRecord(*answer, seed, IsReturn);
        keep.push_back(answer);
        // SaveTo of the answer yields the param element itself, so only the methodResponse and
        // params wrappers are added around it.
        out.push_back({"response", cls->name,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodResponse><params>" +
                           answer->SaveTo(TVynRpcFormat::rfXmlRpc) + "</params></methodResponse>",
                       [cls, answer](const std::string& received) {
                           TVynRpcXmlResponse response;
                           response.Parse(received);
                           // The text is parsed once only to rule out a fault. The caller-form
                           // record then loads the same text on its own, and only its Return field
                           // is compared.
                           EXPECT_FALSE(response.IsFault());
                           std::unique_ptr<TVynRpcParameters> caller = cls->createParameters(pfCall);
                           caller->LoadFrom(TVynRpcFormat::rfXmlRpc, received);
                           std::unique_ptr<TVynRpcParameters> expected = cls->createParameters(pfEvent);
                           expected->Assign(*answer);
                           ExpectXmlForm(*expected);
                           EXPECT_TRUE(apitest::SameField(*expected, *caller, *caller->ReturnField())) << cls->name;
                       }});
    }
    return out;
}

// Runs a script of tests/rpc/data on lines of "<kind>\t<base64>" (with extra fields in front
// of the base64 where given) and returns its output lines.
std::vector<std::string> RunScript(const std::string& script, const std::vector<std::string>& lines,
                                   const std::string& extraArgument = "") {
    // Each line ends with a newline and the whole text goes to the script as its input. The extra
    // argument is passed only when it is non-empty.
    std::string input;
    for (const std::string& line : lines) input += line + '\n';
    std::vector<std::string> arguments;
    if (!extraArgument.empty()) arguments.push_back(extraArgument);
    return adrelon::testing::SplitLines(
        adrelon::testing::RunPythonScript(std::string(ADRELON_TEST_DATA_DIR) + "/" + script, input, arguments));
}

std::vector<std::string> RunPython(const std::vector<std::pair<std::string, std::string>>& texts) {
    std::vector<std::string> lines;
    // Each text is sent as base64, so tabs and newlines inside the XML cannot break the
    // "<kind>\t<data>" line framing.
    for (const auto& [kind, text] : texts) lines.push_back(kind + "\t" + Base64Encode(text, false));
    std::vector<std::string> decoded;
    for (const std::string& line : RunScript("xml_python_echo.py", lines)) decoded.push_back(Base64Decode(line));
    // A size mismatch is only reported here, so the callers still assert on the count before
    // indexing.
    EXPECT_EQ(decoded.size(), texts.size());
    return decoded;
}

} // namespace

TEST(XmlPeers, EveryApiClassThroughXmlComesBackEqual) {
    // keep holds every record filled for the exchanges. The checks also capture their own shared
    // pointers.
    std::vector<std::shared_ptr<TVynRpcItem>> keep;
    std::vector<Exchange> exchanges = BuildExchanges(keep);
    ASSERT_EQ(exchanges.size(), 61u); // 55 classes, and the results of the 6 calls with a Return
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.label + " " + e.kind);
        // Each check runs on the text its own side produced, which tests the encoding with no peer
        // in between.
        e.check(e.text);
    }
}

TEST(XmlPeers, PythonReadsOurTextsAndWhatItWritesLoadsBack) {
    std::vector<std::shared_ptr<TVynRpcItem>> keep;
    std::vector<Exchange> exchanges = BuildExchanges(keep);
    std::vector<std::pair<std::string, std::string>> texts;
    // Plain values are labelled "response" for the script, because their text is already wrapped
    // in a methodResponse.
    for (const Exchange& e : exchanges) texts.emplace_back(e.kind == "request" ? "request" : "response", e.text);
    const std::vector<std::string> echoed = RunPython(texts);
    ASSERT_EQ(echoed.size(), exchanges.size());
    // Python's own form: typed strings, <int>, base64 in lines of 76, white space between elements.
    const std::string& sample = echoed[0];
    EXPECT_NE(sample.find("<string>"), std::string::npos);
    EXPECT_NE(sample.find("\n"), std::string::npos);
    // Base64 and dates are looked for across all echoes, because no single record is known to
    // carry both.
    bool sawSplitBase64 = false, sawDate = false;
    for (const std::string& text : echoed) {
        sawSplitBase64 |= text.find("<base64>\n") != std::string::npos;
        sawDate |= text.find("<dateTime.iso8601>") != std::string::npos;
    }
    EXPECT_TRUE(sawSplitBase64);
    EXPECT_TRUE(sawDate);
    for (size_t i = 0; i < exchanges.size(); ++i) {
        SCOPED_TRACE(exchanges[i].label + " " + exchanges[i].kind);
        // Echoes come back in input order, so each one is checked by the check of the exchange it
        // was made from.
        exchanges[i].check(echoed[i]);
    }
}

TEST(XmlPeers, PythonFaultsEmptyArraysZeroDatesAndNilLoad) {
    // A fault, a nil result, and a record with an empty array, a zero date and an exponent as
    // Python writes them (it omits nothing).
    const std::string record = WrapResponse(
        "<struct><member><name>Subject</name><value>Zażółć</value></member>"
        "<member><name>Numbers</name><value><array><data></data></array></value></member>"
        "<member><name>When</name><value><dateTime.iso8601>00000000T00:00:00</dateTime.iso8601></value></member>"
        "<member><name>Real</name><value><double>100000000000000000000.0</double></value></member>"
        "<member><name>Leaves</name><value><array><data><value><struct><member><name>Number</name><value><i4>3</i4>"
        "</value></member></struct></value></data></array></value></member></struct>");
    // The fault line carries a code and a message for the script to write as a Python fault. The
    // nil line has an empty text.
    const std::vector<std::string> echoed =
        RunPython({{"fault", "812 Kontakt ist gesperrt: Grüße & <mehr>"}, {"nil", ""}, {"response", record}});
    ASSERT_EQ(echoed.size(), 3u);

    TVynRpcXmlResponse fault;
    fault.Parse(echoed[0]);
    ASSERT_TRUE(fault.IsFault());
    try {
        // RaiseIfFault must throw EVynRpcUserError. Reaching FAIL means it returned normally.
        fault.RaiseIfFault();
        FAIL();
    } catch (const EVynRpcUserError& e) {
        EXPECT_EQ(e.Code(), 112);
        EXPECT_STREQ(e.what(), "Kontakt ist gesperrt: Grüße & <mehr>");
    }

    TVynRpcXmlResponse nil;
    nil.Parse(echoed[1]);
    EXPECT_FALSE(nil.IsFault());
    itemslib::TRpcItemsUnlock unlock; // a call without a result
    // Unlock has no Return, so a nil result must load without throwing.
    EXPECT_NO_THROW(unlock.LoadFrom(TVynRpcFormat::rfXmlRpc, echoed[1]));

    const std::string& python = echoed[2];
    // Python writes the empty array with a newline inside data, and the input's plain-digit double
    // as 1e+20. Both forms must load.
    EXPECT_NE(python.find("<array><data>\n</data></array>"), std::string::npos) << python;
    EXPECT_NE(python.find("<double>1e+20</double>"), std::string::npos) << python;
    rpctest::TAllKinds loaded;
    // When is preset to a nonzero value, so the check below proves the zero date was written as
    // 0.0 rather than skipped.
    loaded.When = 5.0;
    LoadWrappedValue(loaded, python);
    EXPECT_EQ(loaded.Subject, "Zażółć");
    EXPECT_EQ(loaded.When, 0.0);
    EXPECT_EQ(loaded.Real, 1e20);
    EXPECT_EQ(loaded.Numbers->Count(), 0);
    ASSERT_EQ(loaded.Leaves->Count(), 1);
    EXPECT_EQ(loaded.Leaves->Items(0).Number, 3);
}

TEST(XmlPeers, ExactCallTexts) {
    // The expected text lists ID before Subject even though Subject is set first. Members follow
    // the record's field order, not the order of assignment.
    itemslib::TRpcDetailedItem item;
    item.Subject = "Müller & Söhne";
    item.ID = 5;
    itemslib::TRpcItemsNew create;
    create.Item.Borrow(&item);
    create.CreateLocked = false;
    // The ampersand is escaped as &amp;, while umlauts pass through as raw UTF-8. The false
    // CreateLocked appears as <boolean>0</boolean>.
    EXPECT_EQ(TVynRpcXmlRequest::Build(create.MethodName, create.SaveTo(TVynRpcFormat::rfXmlRpc)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodCall><methodName>RpcItems.New</methodName><params>"
              "<param><value><struct><member><name>ID</name><value><i4>5</i4></value></member><member><name>Subject"
              "</name><value>Müller &amp; Söhne</value></member></struct></value></param>"
              "<param><value><boolean>0</boolean></value></param></params></methodCall>");

    itemslib::TRpcItemsLock lock;
    lock.ID = 17;
    EXPECT_EQ(TVynRpcXmlRequest::Build(lock.MethodName, lock.SaveTo(TVynRpcFormat::rfXmlRpc)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodCall><methodName>RpcItems.Lock</methodName><params>"
              "<param><value><i4>17</i4></value></param></params></methodCall>");

    userslib::TRpcUsersGetUserInfo info;
    // A call with no arguments still writes an empty params element.
    EXPECT_EQ(TVynRpcXmlRequest::Build(info.MethodName, info.SaveTo(TVynRpcFormat::rfXmlRpc)),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodCall><methodName>RpcUsers.GetUserInfo</methodName>"
              "<params></params></methodCall>");
}

TEST(XmlPeers, SimulatorReadsOurCallsAndWritesResultsWeLoad) {
    // Input lines have the form "<kind>\t<method>\t<base64>". There is one request line for each
    // call class, followed by a result line when that call has a Return.
    std::vector<std::string> input;
    std::vector<std::unique_ptr<TVynRpcParameters>> answers;
    int seed = 1;
    for (const RpcClassInfo* cls : apitest::CallClasses()) {
        std::unique_ptr<TVynRpcParameters> call = cls->createParameters(pfCall);
        apitest::FillRecord(*call, seed, [](const TVynRpcItem& r, const RpcField& f) { return !IsReturn(r, f); });
        input.push_back(
            std::string("request\t") + cls->method + "\t" +
            Base64Encode(TVynRpcXmlRequest::Build(cls->method, call->SaveTo(TVynRpcFormat::rfXmlRpc)), false));
        const RpcField* ret = call->ReturnField();
        if (!ret) continue;
        std::unique_ptr<TVynRpcParameters> answer = cls->createParameters(pfEvent);
        // The object instance is taken from the call's declared class and placed in the answer's
        // Return. Both come from the same class info.
        if (ret->IsObject()) answer->SetObject(*answer->ReturnField(), ret->declaredClass().create());
        apitest::FillRecord(*answer, seed, IsReturn);
        std::string param = answer->SaveTo(TVynRpcFormat::rfXmlRpc); // <param><value>...</value></param>
        // "<param>" is 7 characters and "</param>" is 8, so the substring keeps only the value
        // element. For example, "<param><value><i4>1</i4></value></param>" becomes
        // "<value><i4>1</i4></value>".
        param = param.substr(7, param.size() - 7 - 8);
        input.push_back(std::string("result\t") + cls->method + "\t" + Base64Encode(param, false));
        answers.push_back(std::move(answer));
    }
    // The source directory is passed so the script can reach the simulator's XML-RPC reader and
    // writer.
    const std::vector<std::string> output = RunScript("xml_gwsim_check.py", input, ADRELON_SOURCE_DIR);
    ASSERT_EQ(output.size(), input.size());
    // line walks the script output. next walks answers and advances only for calls with a Return,
    // matching the order in which answers were filled above.
    size_t line = 0, next = 0;
    for (const RpcClassInfo* cls : apitest::CallClasses()) {
        SCOPED_TRACE(cls->name);
        // Every request must be answered "ok". For a call with a Return, the next output line is
        // the simulator's response in base64.
        EXPECT_EQ(output[line++], "ok");
        std::unique_ptr<TVynRpcParameters> caller = cls->createParameters(pfCall);
        // This relies on CallClasses returning the same classes in the same order as in the first
        // loop, so that output lines and answers stay aligned.
        if (!caller->ReturnField()) continue;
        const std::string response = Base64Decode(output[line++]);
        TVynRpcXmlResponse check;
        check.Parse(response);
        EXPECT_FALSE(check.IsFault());
        caller->LoadFrom(TVynRpcFormat::rfXmlRpc, response);
        std::unique_ptr<TVynRpcParameters> expected = cls->createParameters(pfEvent);
        expected->Assign(*answers[next++]);
        ExpectXmlForm(*expected);
        EXPECT_TRUE(apitest::SameField(*expected, *caller, *caller->ReturnField()))
            << "sent:   " << expected->SaveTo(TVynRpcFormat::rfXmlRpc)
            << "\nloaded: " << caller->SaveTo(TVynRpcFormat::rfXmlRpc);
    }
}
