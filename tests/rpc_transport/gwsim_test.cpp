// Both transports against the groupware server simulator (tools/gwsim): a real call on every
// transport with and without compression, a server error, the simulator's fault switches, and
// encryption switched on against a plain port.

#include <gtest/gtest.h>

#include <memory>

#include "rpc/transport/http_transport.h"
#include "rpc/transport/rpcp_transport.h"
#include "rpc/transport/transport_error.h"
#include "tests/support/gwsim.h"

using adrelon::testing::GwSim;
using adrelon::transport::TransportError;
using adrelon::transport::TransportErrorKind;

namespace {

// RpcInfo.GetServerInfo(AdvancedFields = False) in the two encodings.
const std::string kBinaryCall("\0\0\0\0", 4);
const std::string kXmlCall =
    "<?xml version='1.0'?>\n<methodCall>\n<methodName>RpcInfo.GetServerInfo</methodName>\n<params>\n<param>\n"
    "<value><boolean>0</boolean></value>\n</param>\n</params>\n</methodCall>\n";

// Parameterized by transport name ("rpcp", "rpcps", "http", "https"). The simulator is shared by
// the whole suite, while each test gets its own transport, which Ensure creates on first use of
// Settings or CallOnce.
class GwSimTest : public ::testing::TestWithParam<std::string> {
protected:
    // The simulator starts only when GwSim::Available(); otherwise sim_ stays null and SetUp skips
    // every test. It runs with TLS and the --lenient flag.
    static void SetUpTestSuite() {
        if (GwSim::Available()) sim_ = new GwSim({.tls = true, .extraArgs = {"--lenient"}});
    }
    // Resetting sim_ to null after deleting it means a later SetUp sees no simulator rather than a
    // deleted one.
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override {
        if (!sim_) GTEST_SKIP() << "tools/gwsim is not there";
        // Removes any fault rule an earlier test left behind, so each test starts against a
        // normally answering simulator.
        Control("clear");
    }
    static void Control(const std::string& words) { sim_->Ctl(words); }
    // Works for both transport types. Encryption is on only for "rpcps" and "https", and the
    // simulator's CA file lets the certificate be verified. The 10000 ms read timeout is what the
    // fault tests lower for a moment and then restore.
    template <typename T> void Configure(T& settings, const std::string& transport) {
        settings.Host = "localhost";
        settings.Port = static_cast<uint16_t>(sim_->Port(transport));
        settings.UseEncryption = transport == "rpcps" || transport == "https";
        settings.Tls.CaFile = sim_->CaFile();
        settings.KeepAlive = true;
        settings.UseAuthentication = true;
        settings.Username = "demo";
        settings.Password = "demo";
        settings.ReadTimeout = 10000;
        settings.MaxResponseSize = 1024 * 1024;
    }
    // Makes the transport under test once.
    void Ensure() {
        // The RPCP transport serves both "rpcp" and "rpcps", and every other name gets an HTTP
        // transport posting text/xml to "xmlrpc/". Only one of rpcp_ and http_ is ever set in a
        // test, and Settings and CallOnce pick the transport by checking rpcp_ first.
        const std::string& transport = GetParam();
        if (transport.starts_with("rpcp") && !rpcp_) {
            rpcp_ = std::make_unique<adrelon::transport::RpcpTransport>();
            Configure(rpcp_->Settings(), transport);
        } else if (!transport.starts_with("rpcp") && !http_) {
            http_ = std::make_unique<adrelon::transport::HttpTransport>("xmlrpc/", "text/xml");
            Configure(http_->Settings(), transport);
        }
    }
    adrelon::transport::TransportSettings& Settings() {
        Ensure();
        return rpcp_ ? rpcp_->Settings() : http_->Settings();
    }
    // One GetServerInfo call on the transport under test; returns the answer body.
    std::string CallOnce(bool compress) {
        // Compression is set before every call, so a test's loop can switch it on each pass over
        // the same kept connection.
        Settings().UseCompression = compress;
        // An RPCP call takes the method name separately from the binary payload, while the XML
        // document already names the method.
        return rpcp_ ? rpcp_->Call("RpcInfo.GetServerInfo", kBinaryCall) : http_->Call(kXmlCall);
    }

    static GwSim* sim_;
    std::unique_ptr<adrelon::transport::RpcpTransport> rpcp_;
    std::unique_ptr<adrelon::transport::HttpTransport> http_;
};

GwSim* GwSimTest::sim_ = nullptr;

TEST_P(GwSimTest, CallWithResultWithAndWithoutCompression) {
    for (const bool compress : {false, true}) {
        const std::string answer = CallOnce(compress);
        if (GetParam().starts_with("rpcp")) {
            // The Return record: its 4-byte length, then exactly that many bytes.
            ASSERT_GE(answer.size(), 4u);
            // Little-endian decode: the bytes 10 00 00 00 give a length of 16, so a well-formed
            // answer would then be 20 bytes long.
            const uint32_t length = static_cast<unsigned char>(answer[0]) | static_cast<unsigned char>(answer[1]) << 8 |
                                    static_cast<unsigned char>(answer[2]) << 16 |
                                    static_cast<uint32_t>(static_cast<unsigned char>(answer[3])) << 24;
            EXPECT_EQ(answer.size(), 4u + length);
            // The response header must report compression exactly when the request asked for it.
            EXPECT_EQ(rpcp_->ResponseHeader().Compressed, compress);
        } else {
            EXPECT_NE(answer.find("<methodResponse>"), std::string::npos) << answer;
            EXPECT_EQ(answer.find("<fault>"), std::string::npos) << answer;
        }
    }
}

TEST_P(GwSimTest, ServerErrorReachesTheCaller) {
    // This rule makes the simulator answer this method with code 1700 and the message "Locked".
    Control("fault error method=RpcInfo.GetServerInfo code=1700 message=Locked");
    // Over RPCP the server error surfaces as a TransportError of kind Server that carries the
    // server's code and message unchanged.
    if (GetParam().starts_with("rpcp")) {
        try {
            CallOnce(false);
            ADD_FAILURE() << "no error";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.Kind(), TransportErrorKind::Server);
            EXPECT_EQ(e.Code(), 1700);
            EXPECT_EQ(std::string(e.what()), "Locked");
        }
    } else {
        const std::string answer = CallOnce(true); // the fault is the error reader's business
        EXPECT_NE(answer.find("<fault>"), std::string::npos) << answer;
        EXPECT_NE(answer.find("1700"), std::string::npos) << answer;
    }
    // With the rule cleared, a following call must succeed, which shows the server error left the
    // transport usable.
    Control("clear");
    EXPECT_FALSE(CallOnce(false).empty());
}

TEST_P(GwSimTest, FaultSwitchesEndInClearErrors) {
    struct Case {
        std::string rule;
        TransportErrorKind kind;
        bool rpcpOnly;
    };
    // Cases marked rpcpOnly are skipped for the HTTP transports.
    const Case cases[] = {
        {"stall seconds=20", TransportErrorKind::Timeout, false},
        {"drop when=before", TransportErrorKind::ConnectionLost, false},
        {"drop when=mid", TransportErrorKind::ConnectionLost, false},
        {"oversize bytes=3000000", TransportErrorKind::BadResponse, false},
        {"endless part=body", TransportErrorKind::BadResponse, false},
        {"zipbomb bytes=20000000", TransportErrorKind::BadResponse, false},
        {"endless part=header", TransportErrorKind::BadResponse, true},
        {"truncate part=body", TransportErrorKind::ConnectionLost, true},
        {"truncate part=header", TransportErrorKind::BadResponse, true},
    };
    for (const Case& c : cases) {
        if (c.rpcpOnly && !GetParam().starts_with("rpcp")) continue;
        Control("clear");
        // "times=1" limits the rule to the next request, so the recovery call at the end of the
        // pass meets a normal server.
        Control("fault " + c.rule + " times=1");
        // Lowered to 1500 ms so that the 20-second stall ends as a Timeout quickly. It is raised
        // back to 10000 before the recovery call so that call is not cut short.
        Settings().ReadTimeout = 1500;
        try {
            CallOnce(true);
            ADD_FAILURE() << c.rule << ": no error";
        } catch (const TransportError& e) {
            EXPECT_EQ(e.Kind(), c.kind) << c.rule << ": " << e.what();
        }
        Settings().ReadTimeout = 10000;
        EXPECT_FALSE(CallOnce(false).empty()) << c.rule; // the client recovers
    }
}

// Encryption switched on against a port that speaks plain text: the message names the likely
// cause (the encryption setting or the port), not old TLS versions.
class PlainPortTest : public GwSimTest {};

// The suite is instantiated only with "rpcp" and "http", which are plain ports, so turning
// encryption on after Configure makes the client attempt TLS against a peer that does not speak
// it.
TEST_P(PlainPortTest, EncryptionOnItNamesTheSettingOrThePort) {
    Settings().UseEncryption = true;
    Settings().ReadTimeout = 5000;
    try {
        CallOnce(false);
        ADD_FAILURE() << "no error";
    } catch (const TransportError& e) {
        const std::string text = e.what();
        EXPECT_EQ(e.Kind(), TransportErrorKind::Tls) << text;
        EXPECT_NE(text.find("did not answer with TLS"), std::string::npos) << text;
        EXPECT_NE(text.find("\"Verschlüsselung verwenden\""), std::string::npos) << text;
        EXPECT_NE(text.find("port"), std::string::npos) << text;
        EXPECT_EQ(text.find("older than"), std::string::npos) << text;
    }
}

// The name generator returns the parameter itself, so a test shows as, for example,
// Transports/GwSimTest.ServerErrorReachesTheCaller/rpcps.
INSTANTIATE_TEST_SUITE_P(Transports, GwSimTest, ::testing::Values("rpcp", "rpcps", "http", "https"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });
INSTANTIATE_TEST_SUITE_P(Transports, PlainPortTest, ::testing::Values("rpcp", "http"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

} // namespace
