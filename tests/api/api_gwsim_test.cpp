// The JSON-RPC calls and results of every server method against the simulator's own reader
// and writer (tools/gwsim, written from the wire description independently of this code).

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/rpc_groupslib_types.h"
#include "api/rpc_infolib_types.h"
#include "api/rpc_itemslib_types.h"
#include "api/rpc_userfieldslib_types.h"
#include "api/rpc_userslib_types.h"
#include "common/files.h"
#include "rpc/json_encoding.h"
#include "tests/api/record_fill.h"
#include "tests/support/python_script.h"

using namespace adrelon::rpc;
using namespace adrelon::api;

namespace {

// True when f is the record's Return field, compared by address.
bool IsReturn(const TVynRpcItem& item, const RpcField& f) {
    return static_cast<const TVynRpcParameters&>(item).ReturnField() == &f;
}

// Runs gwsim_check.py with the given input and the source directory, and returns its output split
// into lines.
std::vector<std::string> RunGwsimCheck(const std::string& input) {
    return adrelon::testing::SplitLines(adrelon::testing::RunPythonScript(
        std::string(ADRELON_TEST_DATA_DIR) + "/gwsim_check.py", input, {ADRELON_SOURCE_DIR}));
}

} // namespace

// For each call class this writes a request line with the arguments filled in. When the call has a
// Return, it also writes a result line with a filled Return. The script answers each request with
// "ok" and each result with a JSON-RPC response, in input order.
TEST(ApiAgainstGwsim, CallsAreReadAndResultsAreLoaded) {
    std::string input;
    std::vector<std::unique_ptr<TVynRpcParameters>> answers;
    int seed = 1;
    for (const RpcClassInfo* cls : apitest::CallClasses()) {
        std::unique_ptr<TVynRpcParameters> call = cls->createParameters(pfCall);
        apitest::FillRecord(*call, seed, [](const TVynRpcItem& r, const RpcField& f) { return !IsReturn(r, f); });
        input += std::string("request\t") + cls->method + "\t" +
                 TVynRpcJsonRequest::Build(cls->method, call->SaveTo(TVynRpcFormat::rfJsonRpc)) + "\n";
        const RpcField* ret = call->ReturnField();
        if (!ret) continue;
        std::unique_ptr<TVynRpcParameters> answer = cls->createParameters(pfEvent);
        // An object Return starts out empty, so an object of its declared class is put in place
        // for FillRecord to fill.
        if (ret->IsObject()) answer->SetObject(*answer->ReturnField(), ret->declaredClass().create());
        apitest::FillRecord(*answer, seed, IsReturn);
        input += std::string("result\t") + cls->method + "\t" + answer->SaveTo(TVynRpcFormat::rfJsonRpc) + "\n";
        answers.push_back(std::move(answer));
    }
    const std::vector<std::string> output = RunGwsimCheck(input);
    // One "ok" per call class, plus one response per result line.
    ASSERT_EQ(output.size(), apitest::CallClasses().size() + answers.size());
    size_t line = 0;
    size_t next = 0;
    for (const RpcClassInfo* cls : apitest::CallClasses()) {
        SCOPED_TRACE(cls->name);
        EXPECT_EQ(output[line++], "ok");
        std::unique_ptr<TVynRpcParameters> caller = cls->createParameters(pfCall);
        if (!caller->ReturnField()) continue;
        const std::string& response = output[line++];
        TVynRpcJsonResponse check;
        check.Parse(response);
        EXPECT_FALSE(check.IsError());
        // The script's response is loaded into a new call-form record, whose Return must then
        // equal the one sent.
        caller->LoadFrom(TVynRpcFormat::rfJsonRpc, response);
        const TVynRpcParameters& answer = *answers[next++];
        EXPECT_TRUE(apitest::SameField(answer, *caller, *caller->ReturnField()))
            << "sent:   " << answer.SaveTo(TVynRpcFormat::rfJsonRpc)
            << "\nloaded: " << caller->SaveTo(TVynRpcFormat::rfJsonRpc);
    }
}
