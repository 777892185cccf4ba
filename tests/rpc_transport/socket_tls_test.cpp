// TLS of both transports against openssl s_server: trust through the CA file, self-signed
// and wrong-host certificates with and without a pin, old protocol versions, TLS 1.3.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/transport/http_transport.h"
#include "rpc/transport/socket_connection.h"
#include "rpc/transport/transport_error.h"
#include "tests/support/case_name.h"
#include "tests/support/certificates.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

using adrelon::testing::CaseName;
using adrelon::testing::Certificates;
using adrelon::testing::FreePort;
using adrelon::testing::Process;
using adrelon::transport::TransportError;
using adrelon::transport::TransportErrorKind;

namespace {

// Certificate and key for openssl s_server, plus extra command-line options such as protocol
// limits.
struct Server {
    std::string cert, key;
    std::vector<std::string> options;
};

// openssl s_server answering any GET with its status page (which names the protocol).
int StartServer(Process& process, const Server& server) {
    // A free port is picked first and passed to s_server, which listens only on 127.0.0.1.
    const int port = FreePort();
    std::vector<std::string> argv{"openssl", "s_server",  "-accept", "127.0.0.1:" + std::to_string(port),
                                  "-cert",   server.cert, "-key",    server.key,
                                  "-www"};
    argv.insert(argv.end(), server.options.begin(), server.options.end());
    process.Start(argv);
    // Blocks until s_server prints its ACCEPT line, so the client never connects before the server
    // listens.
    process.WaitForLine("ACCEPT");
    return port;
}

// The status page over our socket connection, or the transport error.
std::string PageOverSocket(int port, const adrelon::transport::TlsTrust& trust) {
    // Connects to localhost, so certificate checks use that host name with the given trust.
    adrelon::transport::CancelSignal cancel;
    adrelon::transport::SocketConnection connection(cancel);
    adrelon::transport::ConnectionTarget target;
    target.Host = "localhost";
    target.Port = static_cast<uint16_t>(port);
    target.UseTls = true;
    target.Tls = trust;
    target.ConnectTimeoutMs = 10000;
    target.ReadTimeoutMs = 10000;
    connection.Open(target);
    connection.WriteAll("GET / HTTP/1.0\r\n\r\n");
    std::string page;
    try {
        // Reads the page line by line. The HTTP/1.0 server closes after answering, so
        // ConnectionLost marks the end, while any other error, such as a TLS failure, goes on to
        // the caller.
        for (;;) page += connection.ReadLine(100000) + "\n";
    } catch (const TransportError& e) {
        if (e.Kind() != TransportErrorKind::ConnectionLost) throw; // the end of the page
    }
    return page;
}

std::string PageOverHttps(int port, const adrelon::transport::TlsTrust& trust, const std::string& dataFolder) {
    // Downloads the root page with an empty path. The answer is expected back as a body, not as a
    // file in the data folder.
    adrelon::transport::HttpTransport http("", "text/html");
    auto& s = http.Settings();
    s.Host = "localhost";
    s.Port = static_cast<uint16_t>(port);
    s.UseEncryption = true;
    s.Tls = trust;
    s.DataDirectory = dataFolder;
    s.ReadTimeout = 10000;
    const adrelon::transport::HttpDownloadResult result = http.Download("");
    EXPECT_FALSE(result.IsFile);
    return result.ResponseBody;
}

struct Case {
    const char* what;
    Server server;
    adrelon::transport::TlsTrust trust;
    // Whether the request should succeed. When it should not, the error must be of kind Tls.
    bool works;
    std::vector<std::string> mustSay; // parts of the error message, or of the page
};

// gtest prints parameters with this, so failures name the case by its description.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

std::vector<Case> Cases() {
    const auto& c = Certificates();
    const Server signedServer{c.ServerCert, c.ServerKey, {}};
    const Server selfSigned{c.SelfSignedCert, c.SelfSignedKey, {}};
    const Server wrongHost{c.WrongHostCert, c.WrongHostKey, {}};
    // Errors about an unverified certificate must tell the user how to trust it.
    const std::string howToTrust = "CA file setting";
    // TLSv1 matches any protocol name on the page, while TLSv1.3 and TLSv1.2 pin the version. A
    // pin lets a wrong-host certificate through. The last case lets the server offer only TLS 1.0
    // and 1.1, at security level 0 so it can; the client must refuse and mention TLS 1.2.
    return {
        {"trusted through the CA file", signedServer, {c.CaFile, ""}, true, {"TLSv1.3"}},
        {"unknown CA", signedServer, {}, false, {"could not be verified", c.ServerFingerprint, howToTrust, "pinned"}},
        {"self-signed", selfSigned, {}, false, {"could not be verified", c.SelfSignedFingerprint, howToTrust}},
        {"self-signed, pinned", selfSigned, {"", c.SelfSignedFingerprint}, true, {"TLSv1"}},
        {"self-signed, pin in lower case without colons",
         selfSigned,
         {"",
          [&] {
              // Builds the same fingerprint in lower case without colons, to check the pin is
              // matched in either form.
              std::string s;
              for (char ch : c.SelfSignedFingerprint)
                  if (ch != ':') s += static_cast<char>(std::tolower(ch));
              return s;
          }()},
         true,
         {"TLSv1"}},
        {"self-signed, other pin",
         selfSigned,
         {"", c.ServerFingerprint},
         false,
         {"does not match the pinned", c.SelfSignedFingerprint}},
        {"wrong host", wrongHost, {c.CaFile, ""}, false, {"could not be verified", "localhost", "pinned"}},
        {"wrong host, pinned", wrongHost, {c.CaFile, c.WrongHostFingerprint}, true, {"TLSv1"}},
        {"TLS 1.3 only",
         Server{c.ServerCert, c.ServerKey, {"-min_protocol", "TLSv1.3"}},
         {c.CaFile, ""},
         true,
         {"TLSv1.3"}},
        {"TLS 1.2 only",
         Server{c.ServerCert, c.ServerKey, {"-max_protocol", "TLSv1.2"}},
         {c.CaFile, ""},
         true,
         {"TLSv1.2"}},
        {"TLS 1.0 and 1.1 only",
         Server{c.ServerCert,
                c.ServerKey,
                {"-min_protocol", "TLSv1", "-max_protocol", "TLSv1.1", "-cipher", "DEFAULT:@SECLEVEL=0"}},
         {c.CaFile, ""},
         false,
         {"TLS handshake", "localhost:", "TLS 1.2"}},
    };
}

// Each case over our socket connection and over the HTTP transport.
class TlsPolicy : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(TlsPolicy, ConnectsOrFailsWithTheExpectedMessage) {
    // Each case runs once over the socket connection and once over the HTTP transport.
    const auto& [c, overHttps] = GetParam();
    Process server;
    const int port = StartServer(server, c.server);
    adrelon::testing::TempFolder folder;
    std::string text;
    bool worked = true;
    try {
        text = overHttps ? PageOverHttps(port, c.trust, folder.Path()) : PageOverSocket(port, c.trust);
    } catch (const TransportError& e) {
        worked = false;
        text = e.what();
        // Any failure, whether from verification, a pin or the protocol version, must come as a
        // Tls error.
        EXPECT_EQ(e.Kind(), TransportErrorKind::Tls) << text;
    }
    EXPECT_EQ(worked, c.works) << text;
    // Every expected fragment must appear in the page or in the error message.
    for (const std::string& part : c.mustSay) EXPECT_NE(text.find(part), std::string::npos) << text;
}

// Suffix that marks the transport in generated test names.
std::string OverWhat(bool overHttps) { return overHttps ? "_HttpTransport" : "_SocketConnection"; }

// The cases need the certificates, which are made when the tests are registered.
INSTANTIATE_TEST_SUITE_P(Cases, TlsPolicy, ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Case, bool>>& p) {
                             // The case description turned into a test-name identifier by
                             // CaseName, plus the transport suffix.
                             return CaseName(std::get<0>(p.param).what) + OverWhat(std::get<1>(p.param));
                         });

// An unreadable CA file and a malformed pin, over the socket connection and HTTP.
class TlsSetupErrors : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(TlsSetupErrors, AreReportedAsSetupErrors) {
    const auto& [badPin, overHttps] = GetParam();
    // A two-byte pin is malformed for SHA-256, and a CA file under a missing folder cannot be
    // read. Both must be reported as Setup errors, not Tls errors.
    const adrelon::transport::TlsTrust trust =
        badPin ? adrelon::transport::TlsTrust{"", "12:34"} : adrelon::transport::TlsTrust{"/nonexistent/ca.pem", ""};
    Process server;
    const int port = StartServer(server, Server{Certificates().ServerCert, Certificates().ServerKey, {}});
    adrelon::testing::TempFolder folder;
    try {
        overHttps ? PageOverHttps(port, trust, folder.Path()) : PageOverSocket(port, trust);
        // Reached only if no error was thrown.
        ADD_FAILURE() << "no error";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.Kind(), TransportErrorKind::Setup) << e.what();
        const std::string text = e.what();
        // The message must name the setting at fault, either the CA file or the fingerprint.
        EXPECT_TRUE(text.find("CA file") != std::string::npos || text.find("fingerprint") != std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Trust, TlsSetupErrors, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& p) {
                             // Names tell which trust error and which transport a test uses.
                             return std::string(std::get<0>(p.param) ? "MalformedPin" : "UnreadableCaFile") +
                                    OverWhat(std::get<1>(p.param));
                         });

} // namespace
