// Answers a client must refuse, from the groupware server simulator: each message keeps its
// fixed text and names the server, what was expected and what to check.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/rpc_call.h"
#include "api/rpc_infolib_types.h"
#include "rpc/client_factory.h"
#include "tests/support/gwsim.h"

using namespace adrelon::transport;
using namespace adrelon::rpc;
using namespace adrelon::api;

namespace {

// Fixture sharing one simulator, started without TLS, across every test of the suite. It is
// started only when GwSim::Available() finds the tool; otherwise sim_ stays null and SetUp skips
// each test.
class FaultMessages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (adrelon::testing::GwSim::Available()) sim_ = new adrelon::testing::GwSim({.tls = false});
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing in C++, so teardown also works when the simulator
        // was never started.
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override {
        if (!sim_) GTEST_SKIP() << "tools/gwsim is not there";
    }
    static adrelon::testing::GwSim* sim_;
};

adrelon::testing::GwSim* FaultMessages::sim_ = nullptr;

TEST_F(FaultMessages, NameTheServerWhatWasExpectedAndWhatToCheck) {
    struct Case {
        const char* name;
        TVynRpcFormat kind;
        const char* listener; // the simulator's port the client is pointed at
        // An empty rule means the listener alone produces the refused answer, as when a binary
        // client is pointed at the "http" port.
        std::string fault;    // rule for one call, empty: none
        // Substrings that must all occur somewhere in the message; their order is not checked.
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"RPCP at an HTTP port",
         TVynRpcFormat::rfBinary,
         "http",
         "",
         {"Invalid response header: ", "did not answer with an RPCP response header", "That port speaks HTTP",
          "choose XML-RPC or JSON-RPC"}},
        {"truncated RPCP header",
         TVynRpcFormat::rfBinary,
         "rpcp",
         "truncate part=header",
         {"Invalid response header: ", "did not answer with an RPCP response header", "Check that port", "RPCP port"}},
        {"RPCP garbage",
         TVynRpcFormat::rfBinary,
         "rpcp",
         "garbage",
         {"Missing value for property", "answered RpcInfo.GetServerInfo with 3 bytes", "not a valid RPCP answer",
          "Check that the host and the port"}},
        {"JSON-RPC garbage",
         TVynRpcFormat::rfJsonRpc,
         "http",
         "garbage",
         {"not a valid JSON-RPC answer", "Check that the host and the port"}},
        {"endless HTTP header",
         TVynRpcFormat::rfXmlRpc,
         "http",
         "endless part=header",
         {"sent an HTTP header longer than 65536 bytes", "answer of type text/xml", "Check that the host and port"}},
        {"wrong media type",
         TVynRpcFormat::rfXmlRpc,
         "http",
         "mediatype type=text/html status=200",
         {"Invalid response content type. Server message: OK. ", "answered with \"text/html\"",
          "\"text/xml\" was expected", "XML-RPC service"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh client, so no connection or state carries over from the previous
        // case's failure.
        std::unique_ptr<TVynRpcClient> client = CreateRpcClient(c.kind);
        TransportSettings& s = client->Settings();
        s.Host = "127.0.0.1";
        s.Port = static_cast<uint16_t>(sim_->Port(c.listener));
        s.UseEncryption = false;
        s.UseAuthentication = true;
        s.Username = s.Password = "demo";
        s.ReadTimeout = 15000;
        // "times=1" limits the rule to a single answer, which is the one the GetServerInfo call
        // below receives.
        if (!c.fault.empty()) sim_->Ctl("fault " + c.fault + " times=1");
        std::string message;
        try {
            infolib::TRpcInfoGetServerInfo call;
            adrelon::api::rpc_detail::CallRpc(*client, call);
            // Reached only when the call did not throw. The case is then marked failed, message
            // stays empty, and every substring check below also fails.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            // Any std::exception is accepted, so the cases check only the text and not the
            // exception type.
            message = e.what();
        }
        EXPECT_NE(message.find("127.0.0.1:" + std::to_string(s.Port)), std::string::npos) << message;
        for (const std::string& part : c.says)
            EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
        // Clears the simulator's fault rules after each case, so a rule that did not fire cannot
        // hit the next case's call.
        sim_->Ctl("clear");
    }
}

} // namespace
