// TLS of both transports against openssl s_server: trust through the CA file, self-signed
// and wrong-host certificates with and without a pin, old protocol versions, TLS 1.3.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/transport/vyn_httptransport.h"
#include "rpc/transport/vyn_socketconnection.h"
#include "rpc/transport/vyn_transporterror.h"
#include "tests/rpc_transport/peer_process.h"

using transporttest::Certificates;
using transporttest::PeerProcess;
using vyn::ETransportError;
using vyn::TransportErrorKind;

namespace {

struct Server {
    std::string cert, key;
    std::vector<std::string> options;
};

// openssl s_server answering any GET with its status page (which names the protocol).
int StartServer(PeerProcess& process, const Server& server) {
    const int port = transporttest::FreePort();
    std::vector<std::string> argv{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                  "-cert", server.cert, "-key", server.key, "-www"};
    argv.insert(argv.end(), server.options.begin(), server.options.end());
    process.Start(argv);
    process.WaitForLine("ACCEPT");
    return port;
}

// The status page over our socket connection, or the transport error.
std::string PageOverSocket(int port, const vyn::TlsTrust& trust) {
    vyn::CancelSignal cancel;
    vyn::SocketConnection connection(cancel);
    vyn::ConnectionTarget target;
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
        for (;;) page += connection.ReadLine(100000) + "\n";
    } catch (const ETransportError& e) {
        if (e.Kind() != TransportErrorKind::ConnectionLost) throw;  // the end of the page
    }
    return page;
}

std::string PageOverHttps(int port, const vyn::TlsTrust& trust, const std::string& dataFolder) {
    vyn::HttpTransport http("", "text/html");
    auto& s = http.Settings();
    s.Host = "localhost";
    s.Port = static_cast<uint16_t>(port);
    s.UseEncryption = true;
    s.Tls = trust;
    s.DataDirectory = dataFolder;
    s.ReadTimeout = 10000;
    const vyn::HttpDownloadResult result = http.Download("");
    EXPECT_FALSE(result.IsFile);
    return result.ResponseBody;
}

struct Case {
    const char* what;
    Server server;
    vyn::TlsTrust trust;
    bool works;
    std::vector<std::string> mustSay;  // parts of the error message, or of the page
};

std::vector<Case> Cases() {
    const auto& c = Certificates();
    const Server signedServer{c.ServerCert, c.ServerKey, {}};
    const Server selfSigned{c.SelfSignedCert, c.SelfSignedKey, {}};
    const Server wrongHost{c.WrongHostCert, c.WrongHostKey, {}};
    const std::string howToTrust = "CA file setting";
    return {
        {"trusted through the CA file", signedServer, {c.CaFile, ""}, true, {"TLSv1.3"}},
        {"unknown CA", signedServer, {}, false, {"could not be verified", c.ServerFingerprint, howToTrust, "pinned"}},
        {"self-signed", selfSigned, {}, false, {"could not be verified", c.SelfSignedFingerprint, howToTrust}},
        {"self-signed, pinned", selfSigned, {"", c.SelfSignedFingerprint}, true, {"TLSv1"}},
        {"self-signed, pin in lower case without colons", selfSigned,
         {"", [&] { std::string s; for (char ch : c.SelfSignedFingerprint) if (ch != ':') s += static_cast<char>(std::tolower(ch)); return s; }()},
         true, {"TLSv1"}},
        {"self-signed, other pin", selfSigned, {"", c.ServerFingerprint}, false,
         {"does not match the pinned", c.SelfSignedFingerprint}},
        {"wrong host", wrongHost, {c.CaFile, ""}, false, {"could not be verified", "localhost", "pinned"}},
        {"wrong host, pinned", wrongHost, {c.CaFile, c.WrongHostFingerprint}, true, {"TLSv1"}},
        {"TLS 1.3 only", Server{c.ServerCert, c.ServerKey, {"-min_protocol", "TLSv1.3"}}, {c.CaFile, ""}, true, {"TLSv1.3"}},
        {"TLS 1.2 only", Server{c.ServerCert, c.ServerKey, {"-max_protocol", "TLSv1.2"}}, {c.CaFile, ""}, true, {"TLSv1.2"}},
        {"TLS 1.0 and 1.1 only",
         Server{c.ServerCert, c.ServerKey, {"-min_protocol", "TLSv1", "-max_protocol", "TLSv1.1", "-cipher", "DEFAULT:@SECLEVEL=0"}},
         {c.CaFile, ""}, false, {"TLS handshake", "localhost:", "TLS 1.2"}},
    };
}

void RunCase(const Case& c, bool overHttps) {
    PeerProcess server;
    const int port = StartServer(server, c.server);
    transporttest::TempFolder folder;
    std::string text;
    bool worked = true;
    try {
        text = overHttps ? PageOverHttps(port, c.trust, folder.Path()) : PageOverSocket(port, c.trust);
    } catch (const ETransportError& e) {
        worked = false;
        text = e.what();
        EXPECT_EQ(e.Kind(), TransportErrorKind::Tls) << c.what << ": " << text;
    }
    EXPECT_EQ(worked, c.works) << c.what << ": " << text;
    for (const std::string& part : c.mustSay) EXPECT_NE(text.find(part), std::string::npos) << c.what << ": " << text;
}

TEST(TlsPolicy, SocketConnection) {
    for (const Case& c : Cases()) RunCase(c, false);
}

TEST(TlsPolicy, HttpTransport) {
    for (const Case& c : Cases()) RunCase(c, true);
}

TEST(TlsPolicy, UnreadableCaFileAndMalformedPinAreSetupErrors) {
    for (const bool overHttps : {false, true}) {
        const vyn::TlsTrust badCa{"/nonexistent/ca.pem", ""};
        const vyn::TlsTrust badPin{"", "12:34"};
        for (const vyn::TlsTrust& trust : {badCa, badPin}) {
            PeerProcess server;
            const int port = StartServer(server, Server{Certificates().ServerCert, Certificates().ServerKey, {}});
            transporttest::TempFolder folder;
            try {
                overHttps ? PageOverHttps(port, trust, folder.Path()) : PageOverSocket(port, trust);
                ADD_FAILURE() << "no error";
            } catch (const ETransportError& e) {
                EXPECT_EQ(e.Kind(), TransportErrorKind::Setup) << e.what();
                const std::string text = e.what();
                EXPECT_TRUE(text.find("CA file") != std::string::npos || text.find("fingerprint") != std::string::npos) << text;
            }
        }
    }
}

} // namespace
