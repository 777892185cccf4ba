// Every API record class through JSON and back, directly and through Python's json module:
// structures and lists as values, parameter records as a request (call form to event form)
// and as a response (event form Return to call form Return).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/rpc_apiclasses.h"
#include "common/files.h"
#include "rpc/json_encoding.h"
#include "tests/api/record_fill.h"
#include "tests/support/python_script.h"

using namespace adrelon::rpc;

namespace {

// One text to send and the check that loads what came back.
struct Exchange {
    std::string kind; // "value", "request" or "response"
    std::string label;
    std::string text;
    std::function<void(const std::string& received)> check;
};

bool IsReturn(const TVynRpcItem& item, const RpcField& f) {
    return item.Family() == RpcFamily::Parameters && static_cast<const TVynRpcParameters&>(item).ReturnField() == &f;
}

// Builds the exchanges of all API classes. Records live in the returned holder.
std::vector<Exchange> BuildExchanges(std::vector<std::shared_ptr<TVynRpcItem>>& keep) {
    std::vector<Exchange> out;
    int seed = 1;
    for (const RpcClassInfo* cls : adrelon::api::ApiRecordClasses()) {
        if (!cls->createParameters) {
            std::shared_ptr<TVynRpcItem> sent = cls->create();
            apitest::FillRecord(*sent, seed);
            keep.push_back(sent);
            out.push_back(
                {"value", cls->name, sent->SaveTo(TVynRpcFormat::rfJsonRpc), [cls, sent](const std::string& received) {
                     std::unique_ptr<TVynRpcItem> loaded = cls->create();
                     loaded->LoadFrom(TVynRpcFormat::rfJsonRpc, received);
                     EXPECT_TRUE(loaded->Equals(*sent))
                         << cls->name << "\nsent:   " << sent->SaveTo(TVynRpcFormat::rfJsonRpc)
                         << "\nloaded: " << loaded->SaveTo(TVynRpcFormat::rfJsonRpc);
                 }});
            continue;
        }
        // The call: arguments saved in call form, loaded by the receiving side in event form.
        std::shared_ptr<TVynRpcParameters> call = cls->createParameters(pfCall);
        apitest::FillRecord(*call, seed, [](const TVynRpcItem& r, const RpcField& f) { return !IsReturn(r, f); });
        keep.push_back(call);
        out.push_back({"request", cls->name,
                       TVynRpcJsonRequest::Build(cls->method, call->SaveTo(TVynRpcFormat::rfJsonRpc)),
                       [cls, call](const std::string& received) {
                           std::unique_ptr<TVynRpcParameters> event = cls->createParameters(pfEvent);
                           event->LoadFrom(TVynRpcFormat::rfJsonRpc, received);
                           for (const RpcField& f : cls->fields) {
                               if (!IsReturn(*call, f)) {
                                   EXPECT_TRUE(apitest::SameField(*call, *event, f)) << cls->name << "." << f.name;
                               }
                           }
                       }});
        // The result: Return saved by the answering side, loaded into the caller's Return.
        if (!call->ReturnField()) continue;
        std::shared_ptr<TVynRpcParameters> answer = cls->createParameters(pfEvent);
        if (answer->ReturnField()->IsObject())
            answer->SetObject(*answer->ReturnField(), answer->ReturnField()->declaredClass().create());
        apitest::FillRecord(*answer, seed, IsReturn);
        keep.push_back(answer);
        out.push_back(
            {"response", cls->name,
             "{\"version\":\"1.1\",\"result\":" + answer->SaveTo(TVynRpcFormat::rfJsonRpc) + ",\"error\":null}",
             [cls, answer](const std::string& received) {
                 TVynRpcJsonResponse response;
                 response.Parse(received);
                 EXPECT_FALSE(response.IsError());
                 std::unique_ptr<TVynRpcParameters> caller = cls->createParameters(pfCall);
                 caller->LoadFrom(TVynRpcFormat::rfJsonRpc, received);
                 EXPECT_TRUE(apitest::SameField(*answer, *caller, *caller->ReturnField())) << cls->name;
             }});
    }
    return out;
}

std::string RunPythonEcho(const std::vector<Exchange>& exchanges) {
    std::string input;
    for (const Exchange& e : exchanges) input += e.kind + '\t' + e.text + '\n';
    return adrelon::testing::RunPythonScript(std::string(ADRELON_TEST_DATA_DIR) + "/json_echo.py", input);
}

} // namespace

TEST(ApiRoundTrip, EveryClassThroughJsonComesBackEqual) {
    std::vector<std::shared_ptr<TVynRpcItem>> keep;
    std::vector<Exchange> exchanges = BuildExchanges(keep);
    ASSERT_EQ(exchanges.size(), 61u); // 55 classes, and the results of the 6 calls with a Return
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.label + " " + e.kind);
        ASSERT_FALSE(e.text.empty());
        e.check(e.text);
    }
}

TEST(ApiRoundTrip, PythonJsonParsesOurTextsAndItsEscapedFormLoadsBack) {
    std::vector<std::shared_ptr<TVynRpcItem>> keep;
    std::vector<Exchange> exchanges = BuildExchanges(keep);
    const std::string echoed = RunPythonEcho(exchanges);
    // ensure_ascii: non-ASCII arrives as \u escapes, the emoji as a surrogate pair.
    EXPECT_NE(echoed.find("\\ud83d\\ude00"), std::string::npos);
    EXPECT_NE(echoed.find("\\u017c"), std::string::npos); // ż
    for (char c : echoed) ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
    std::istringstream lines(echoed);
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(i, exchanges.size());
        SCOPED_TRACE(exchanges[i].label + " " + exchanges[i].kind);
        exchanges[i++].check(line);
    }
    EXPECT_EQ(i, exchanges.size());
}
