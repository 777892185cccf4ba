// The HTTP clients beyond the simulator's happy paths: endpoints, the answers a correct
// client must refuse, and XML-RPC against Python's own xmlrpc.server.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "api/rpc_groupslib_types.h"
#include "api/rpc_infolib_types.h"
#include "api/rpc_itemslib_types.h"
#include "api/rpc_userslib_types.h"
#include "common/datetime.h"
#include "rpc/client_factory.h"
#include "rpc/vyn_jsonclient.h"
#include "rpc/vyn_rpcerror.h"
#include "rpc/vyn_rpcpclient.h"
#include "rpc/vyn_xmlrpcclient.h"
#include "tests/support/free_port.h"
#include "tests/support/gwsim.h"
#include "tests/support/process.h"
#include "tests/support/python_script.h"

using namespace adrelon::common;
using namespace adrelon::transport;
using namespace adrelon::rpc;
using namespace adrelon::api;

namespace {

// Encodes the parameters in the client's format, calls the RPC class's method, and decodes the
// answer back into the parameters.
void Exchange(TVynRpcClient& client, TVynRpcParameters& params) {
    const std::string answer = client.Call(params.RpcClass().method, params.SaveTo(client.Format()));
    params.LoadFrom(client.Format(), answer, 1);
}

struct Failure {
    int32_t code = -1;
    std::string message;
    bool user = false;
    bool rpc = false; // an EVynRpcError at all
};

// Classifies what call threw. A user error gives user and rpc true, any other EVynRpcError gives
// rpc true, and a plain std::exception gives rpc false with code -1. If nothing is thrown, the
// test is marked failed.
Failure FailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EVynRpcUserError& e) {
        return {e.Code(), e.what(), true, true};
    } catch (const EVynRpcError& e) {
        return {e.Code(), e.what(), false, true};
    } catch (const std::exception& e) {
        return {-1, e.what(), false, false};
    }
    ADD_FAILURE() << "no error";
    return {};
}

// Settings numbers map 0 → binary on port 9000, 1 → XML-RPC on 80 and 2 → JSON-RPC on 80. A new
// client is not yet connected.
TEST(RpcClients, KindsMakeTheirClientWithItsDefaults) {
    struct Case {
        int number; // as stored in the settings
        TVynRpcFormat format;
        uint16_t port;
    };
    const Case cases[] = {
        {0, TVynRpcFormat::rfBinary, 9000}, {1, TVynRpcFormat::rfXmlRpc, 80}, {2, TVynRpcFormat::rfJsonRpc, 80}};
    for (const Case& c : cases) {
        std::unique_ptr<TVynRpcClient> client = CreateRpcClient(RpcFormatFromNumber(c.number));
        EXPECT_EQ(client->Format(), c.format);
        EXPECT_EQ(client->Settings().Port, c.port);
        EXPECT_FALSE(client->Connected());
    }
    // Any number beyond the list is JSON-RPC, as the settings window maps its list.
    for (const int number : {-1, 3, 1000}) EXPECT_EQ(RpcFormatFromNumber(number), TVynRpcFormat::rfJsonRpc);
}

TEST(RpcClients, HttpEndpointUrls) {
    struct Case {
        bool json;
        bool tls;
        uint16_t port;
        const char* url;
    };
    // Per the table, port 80 is left out of an http URL, while 8080, and 443 with https, are
    // written out. The path is /xmlrpc/ or /json/ by format.
    const Case cases[] = {
        {false, false, 80, "http://gw.example/xmlrpc/"},
        {false, false, 8080, "http://gw.example:8080/xmlrpc/"},
        {true, true, 443, "https://gw.example:443/json/"},
        {true, false, 80, "http://gw.example/json/"},
    };
    for (const Case& c : cases) {
        // Both concrete clients are held through the HttpRpcClient base, whose Url() is under
        // test.
        std::unique_ptr<HttpRpcClient> client;
        if (c.json)
            client = std::make_unique<TVynJsonClient>();
        else
            client = std::make_unique<TVynXmlRpcClient>();
        client->Settings().Host = "gw.example";
        client->Settings().Port = c.port;
        client->Settings().UseEncryption = c.tls;
        EXPECT_EQ(client->Url(), c.url);
    }
}

// Nothing listens on the free port, so each kind must fail with an RPC error of code 0 whose
// message names host:port.
TEST(RpcClients, UnreachableServerNamesWhatFailed) {
    for (const TVynRpcFormat kind : {TVynRpcFormat::rfBinary, TVynRpcFormat::rfXmlRpc, TVynRpcFormat::rfJsonRpc}) {
        std::unique_ptr<TVynRpcClient> client = CreateRpcClient(kind);
        client->Settings().Host = "127.0.0.1";
        client->Settings().Port = static_cast<uint16_t>(adrelon::testing::FreePort());
        client->Settings().ConnectTimeout = 5000;
        const Failure f = FailureOf([&] {
            infolib::TRpcInfoGetServerInfo call;
            Exchange(*client, call);
        });
        EXPECT_TRUE(f.rpc);
        EXPECT_EQ(f.code, 0);
        EXPECT_NE(f.message.find("127.0.0.1:" + std::to_string(client->Settings().Port)), std::string::npos)
            << f.message;
    }
}

// A 300-character user name must give exactly "Invalid request header". Connection failures name
// host:port, so that exact text shows the header check failed before any connection attempt.
TEST(RpcClients, OverlongRpcpLoginFailsBeforeConnecting) {
    TVynRpcpClient client;
    client.Settings().Host = "127.0.0.1";
    client.Settings().Port = static_cast<uint16_t>(adrelon::testing::FreePort()); // nobody listens
    client.Settings().UseAuthentication = true;
    client.Settings().Username = std::string(300, 'u');
    const Failure f = FailureOf([&] {
        infolib::TRpcInfoGetServerInfo call;
        Exchange(client, call);
    });
    EXPECT_TRUE(f.rpc);
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.message, "Invalid request header");
}

// Answers a correct HTTP client refuses, made by the simulator's fault switches.
class HttpAnswersFromGwSim : public ::testing::TestWithParam<TVynRpcFormat> {
protected:
    // Suite-wide simulator. Both HTTP formats use its plain "http" listener with keep-alive and
    // the demo login.
    static void SetUpTestSuite() {
        if (adrelon::testing::GwSim::Available()) sim_ = new adrelon::testing::GwSim;
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override {
        if (!sim_) GTEST_SKIP() << "tools/gwsim is not there";
        client_ = CreateRpcClient(GetParam());
        TransportSettings& s = client_->Settings();
        s.Host = "127.0.0.1";
        s.Port = static_cast<uint16_t>(sim_->Port("http"));
        s.KeepAlive = true;
        s.UseAuthentication = true;
        s.Username = s.Password = "demo";
        s.ReadTimeout = 15000;
    }
    Failure ServerInfoFailure() {
        return FailureOf([&] {
            infolib::TRpcInfoGetServerInfo call;
            Exchange(*client_, call);
        });
    }
    // The correct media type for the format, so the 500 and 302 cases fail on the status alone.
    std::string MediaType() const { return GetParam() == TVynRpcFormat::rfJsonRpc ? "application/json" : "text/xml"; }

    static adrelon::testing::GwSim* sim_;
    std::unique_ptr<TVynRpcClient> client_;
};

adrelon::testing::GwSim* HttpAnswersFromGwSim::sim_ = nullptr;

TEST_P(HttpAnswersFromGwSim, WrongMediaTypeOrStatusIsAnRpcErrorWithTheStatus) {
    struct Case {
        std::string rule;
        int code;
        std::string text;
    };
    // Per the table, the error code is the HTTP status. With status 200, the wrong media type is
    // itself the error. Statuses 401, 500, 302 and 503 fail whatever the media type is.
    const Case cases[] = {
        {"mediatype type=text/html status=200", 200, "Invalid response content type. Server message: OK."},
        {"mediatype type=text/html status=401", 401, "answered with HTTP status 401"},
        {"mediatype type=text/plain status=401", 401, "Check the user name and the password."},
        {"mediatype type=" + MediaType() + " status=500", 500, "answered with HTTP status 500"},
        {"mediatype type=" + MediaType() + " status=302", 302, "answered with HTTP status 302"},
        {"mediatype type=text/html status=503", 503, "answered with HTTP status 503"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        sim_->Ctl("fault " + c.rule + " times=1");
        const Failure f = ServerInfoFailure();
        EXPECT_TRUE(f.rpc) << f.message;
        EXPECT_FALSE(f.user);
        EXPECT_EQ(f.code, c.code);
        EXPECT_NE(f.message.find(c.text), std::string::npos) << f.message;
        infolib::TRpcInfoGetServerInfo call;
        // The rule fired once only, so the next plain call on the same client must succeed.
        Exchange(*client_, call); // the next call works
    }
}

// An unparsable answer is not an RPC error (rpc false) and reports "Failed to parse". The next
// call must still return a version.
TEST_P(HttpAnswersFromGwSim, MalformedAnswerGivesTheParseErrorAndTheClientGoesOn) {
    sim_->Ctl("fault garbage times=1");
    const Failure f = ServerInfoFailure();
    EXPECT_FALSE(f.rpc);
    EXPECT_NE(f.message.find("Failed to parse"), std::string::npos) << f.message;
    infolib::TRpcInfoGetServerInfo call;
    Exchange(*client_, call);
    EXPECT_FALSE(call.Return->Version.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HttpAnswersFromGwSim,
                         ::testing::Values(TVynRpcFormat::rfXmlRpc, TVynRpcFormat::rfJsonRpc),
                         [](const ::testing::TestParamInfo<TVynRpcFormat>& p) {
                             return std::string(p.param == TVynRpcFormat::rfXmlRpc ? "xmlrpc" : "json");
                         });

// XML-RPC against Python's xmlrpc.server: a real third-party peer that writes its answers
// its own way (<string> values, base64 in lines, <nil/>, dates with dashes or without).
class XmlRpcAgainstPython : public ::testing::Test {
protected:
    // Starts the Python peer script and points the client at the port it reports. No
    // authentication is set.
    void SetUp() override {
        const int port = adrelon::testing::StartPythonPeer(
            peer_, adrelon::testing::SourcePath("tests/rpc_clients/peers/xmlrpc_peer.py"));
        TransportSettings& s = client_.Settings();
        s.Host = "127.0.0.1";
        s.Port = static_cast<uint16_t>(port);
        s.KeepAlive = true;
        s.ReadTimeout = 15000;
    }
    adrelon::testing::Process peer_;
    TVynXmlRpcClient client_;
};

TEST_F(XmlRpcAgainstPython, ResultsAreLoaded) {
    userslib::TRpcUsersGetUserInfo user;
    Exchange(client_, user);
    EXPECT_EQ(user.Return->ID, 7);
    EXPECT_EQ(user.Return->Username, "anna");
    EXPECT_EQ(user.Return->FormattedName, "Anna Łukasiewicz <Vertrieb & Einkauf>");
    ASSERT_EQ(user.Return->SystemRights->Count(), 2);
    EXPECT_EQ(user.Return->SystemRights->Items(0), "items.read");
    EXPECT_EQ(user.Return->PersonalRights->Count(), 0);
    std::string bytes;
    // The signature must arrive as all 256 byte values, 0 to 255, in order.
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    EXPECT_EQ(user.Return->Signature, bytes);
    EXPECT_NEAR(user.Return->Created, EncodeDateTime({2024, 1, 31, 8, 5, 0, 0}), 0.5 / 86400);
    ASSERT_EQ(user.Return->ItemFormats->Count(), 1);
    EXPECT_EQ(user.Return->ItemFormats->Items(0).Kind, userslib::fikContact);
    EXPECT_EQ(user.Return->ItemFormats->Items(0).Answer, userslib::faAutomatic);

    infolib::TRpcInfoGetServerInfo info;
    info.AdvancedFields = true;
    Exchange(client_, info);
    EXPECT_EQ(info.Return->Version, "python advanced");
    EXPECT_EQ(info.Return->Hostname, "gruesse-ü-✓");
    EXPECT_TRUE(info.Return->KeepAlive);
    EXPECT_TRUE(client_.Connected());
}

TEST_F(XmlRpcAgainstPython, CallsArrivePythonReadsThem) {
    itemslib::TRpcDetailedItem item;
    item.Kind = itemslib::ikContact;
    item.Subject = "Müller & Söhne <GmbH> \"Nord\"";
    item.StartDate = EncodeDateTime({2024, 1, 31, 8, 5, 0, 0});
    item.Size = -5;
    itemslib::TRpcItemsNew call;
    call.Item.Borrow(&item);
    call.CreateLocked = true;
    Exchange(client_, call);
    EXPECT_EQ(call.Return, 100);
    const std::string line = peer_.WaitForLine("NEW ");
    EXPECT_NE(line.find("\"Kind\": 8"), std::string::npos) << line;
    EXPECT_NE(line.find(R"("Subject": "M\u00fcller & S\u00f6hne <GmbH> \"Nord\"")"), std::string::npos) << line;
    EXPECT_NE(line.find("\"StartDate\": \"date:20240131T08:05:00\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"Size\": -5"), std::string::npos) << line;

    // The peer answers Lock with <nil/>; the call must decode without error.
    itemslib::TRpcItemsLock lock; // answered with <nil/>
    lock.ID = 100;
    Exchange(client_, lock);
    itemslib::TRpcItemsUnlock unlock;
    unlock.ID = 100;
    Exchange(client_, unlock);
}

// A fault for an unknown ID becomes user error 1000 with the peer's text. An exception inside a
// Python method becomes code 1, not a user error, and the message carries the exception text.
TEST_F(XmlRpcAgainstPython, FaultsAreRpcErrors) {
    const Failure unknown = FailureOf([&] {
        itemslib::TRpcItemsLock call;
        call.ID = 55;
        Exchange(client_, call);
    });
    EXPECT_TRUE(unknown.user);
    EXPECT_EQ(unknown.code, 1000);
    EXPECT_EQ(unknown.message, "Item 55 does not exist.");

    const Failure crash = FailureOf([&] {
        groupslib::TRpcGroupsGetList call;
        Exchange(client_, call);
    });
    EXPECT_TRUE(crash.rpc);
    EXPECT_FALSE(crash.user);
    EXPECT_EQ(crash.code, 1); // Python's code for an exception in the method
    EXPECT_NE(crash.message.find("kaputt"), std::string::npos) << crash.message;
}

// A compressed call to a peer without deflate support must fail with 501 and mention deflate. With
// compression switched off, the same client's next call must work.
TEST_F(XmlRpcAgainstPython, ServerWithoutDeflateRefusesACompressedCall) {
    client_.Settings().UseCompression = true;
    const Failure f = FailureOf([&] {
        infolib::TRpcInfoGetServerInfo call;
        Exchange(client_, call);
    });
    EXPECT_EQ(f.code, 501) << f.message;
    EXPECT_NE(f.message.find("deflate"), std::string::npos) << f.message;
    client_.Settings().UseCompression = false;
    infolib::TRpcInfoGetServerInfo call;
    Exchange(client_, call);
}

} // namespace
