// RPCP exchanges against a Python peer written from the header table (peers/rpcp_peer.py).

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "common/files.h"
#include "rpc/transport/http_transport.h"
#include "rpc/transport/rpcp_transport.h"
#include "rpc/transport/transport_error.h"
#include "tests/rpc_transport/transport_test_support.h"
#include "tests/support/certificates.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/python_script.h"
#include "tests/support/temp_folder.h"

using adrelon::testing::Process;
using adrelon::testing::Unhex;
using adrelon::transport::RpcpTransport;
using adrelon::transport::TransportError;
using adrelon::transport::TransportErrorKind;
using transporttest::Facts;
using transporttest::Failure;
using transporttest::ParseFacts;
using transporttest::PeerScript;

namespace {

// Binds a TCP socket to ::1 with port 0 and closes it at once. The IPv6 tests are skipped only
// when that bind fails.
bool LoopbackIpv6() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// One Python peer is started once in SetUpTestSuite and serves every test of the suite. Each test
// gets a fresh client and temporary folder. Because folder_ is declared before client_, the client
// is destroyed before its data folder.
class RpcpTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Kept through a pointer so the shared peer lives until TearDownTestSuite deletes it.
        // SetUp reads the port it announced from port_.
        peer_ = new Process;
        port_ = adrelon::testing::StartPythonPeer(*peer_, PeerScript("rpcp_peer.py"));
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        // Every test starts from these settings. Keep-alive is on so tests can compare connection
        // ids, and the data directory lies inside the per-test folder, which the upload and
        // download tests list.
        auto& s = client_.Settings();
        s.Host = "127.0.0.1";
        s.Port = static_cast<uint16_t>(port_);
        s.KeepAlive = true;
        s.ReadTimeout = 10000;
        s.DataDirectory = folder_.Path() + "data/";
    }

    static Process* peer_;
    static int port_;
    adrelon::testing::TempFolder folder_;
    RpcpTransport client_;
};

Process* RpcpTransportTest::peer_ = nullptr;
int RpcpTransportTest::port_ = 0;

TEST_F(RpcpTransportTest, CallCarriesBodiesWithAndWithoutCompression) {
    std::string large;
    // i*7 mod 256 runs through every byte value, so the large body also carries NUL, newline and
    // backslash bytes.
    for (int i = 0; i < 50000; ++i) large += static_cast<char>(i * 7 % 256);
    const std::string bodies[] = {"", "\x01\x00\x00\x00", std::string("a\nb\\c\0\r", 7), large};
    for (const bool compress : {false, true}) {
        client_.Settings().UseCompression = compress;
        for (const std::string& body : bodies) {
            EXPECT_EQ(client_.Call("echo", body), body)
                << "compression " << compress << ", " << body.size() << " bytes";
            // The response is marked compressed only when compression was requested and the body
            // is not empty; an empty body travels uncompressed even with UseCompression on.
            EXPECT_EQ(client_.ResponseHeader().Compressed, compress && !body.empty());
        }
    }
}

TEST_F(RpcpTransportTest, RequestHeaderFieldsReachThePeer) {
    auto& s = client_.Settings();
    s.UseAuthentication = true;
    s.Username = "Jürgen";
    s.Password = "pa\\ss\nwörd";
    s.ClientVersion = "2.1.0 build 7";
    s.ReadTimeout = 4321;
    s.UseCompression = true;
    // The peer answers whoami with the request header fields it received, which ParseFacts turns
    // into a map.
    Facts facts = ParseFacts(client_.Call("whoami", "payload"));
    EXPECT_EQ(facts["kind"], "3");
    EXPECT_EQ(facts["method"], "whoami");
    EXPECT_EQ(facts["username"], "J\xFCrgen"); // Windows-1252 on the wire
    EXPECT_EQ(facts["password"], "pa\\ss\nw\xF6rd");
    // The user agent is the client version with a fixed prefix in front.
    EXPECT_EQ(facts["useragent"], "KALMIRODE RPC Client 2.1.0 build 7");
    EXPECT_EQ(facts["timeout"], "4321");
    EXPECT_EQ(facts["keepalive"], "1");
    EXPECT_EQ(facts["compressed"], "1");
    EXPECT_EQ(facts["body"], "payload");

    s.UseAuthentication = false;
    s.ReadTimeout = 0; // 0 means the default, which the header announces
    // With authentication off, both texts arrive empty even though Username and Password still
    // hold values.
    facts = ParseFacts(client_.Call("whoami", ""));
    EXPECT_EQ(facts["username"], "");
    EXPECT_EQ(facts["password"], "");
    EXPECT_EQ(facts["timeout"], std::to_string(adrelon::transport::kDefaultReadTimeoutMs));
}

TEST_F(RpcpTransportTest, KeepAliveReusesOneConnection) {
    // The peer numbers its connections and counts the exchanges on each. Two calls on one
    // kept-alive connection share its id, and the second has index 2.
    const Facts first = ParseFacts(client_.Call("whoami", ""));
    const Facts second = ParseFacts(client_.Call("whoami", ""));
    EXPECT_EQ(first.at("connection"), second.at("connection"));
    EXPECT_EQ(second.at("index"), "2");
    EXPECT_TRUE(client_.Connected());

    // Without keep-alive the connection ends with the exchange.
    client_.Settings().KeepAlive = false;
    // With KeepAlive off, the header announces keepalive 0 and the client drops the connection
    // after the answer. The next call therefore opens a new connection, whose exchange index
    // starts again at 1.
    const Facts third = ParseFacts(client_.Call("whoami", ""));
    EXPECT_EQ(third.at("keepalive"), "0");
    EXPECT_FALSE(client_.Connected());
    const Facts fourth = ParseFacts(client_.Call("whoami", ""));
    EXPECT_NE(fourth.at("connection"), third.at("connection"));
    EXPECT_EQ(fourth.at("index"), "1");
}

TEST_F(RpcpTransportTest, ConnectionClosedByTheServerIsReplacedBeforeTheNextCall) {
    const Facts first = ParseFacts(client_.Call("whoami", ""));
    EXPECT_EQ(client_.Call("close", "x"), "x"); // the peer closes after answering
    bool closed = false;
    // The peer closes only after answering, so the client may not notice at once. Connected is
    // polled every 10 ms for up to 500 rounds, about 5 seconds.
    for (int i = 0; i < 500 && !closed; ++i) {
        closed = !client_.Connected();
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed);
    // The next call must open a new connection instead of writing to the closed one.
    const Facts next = ParseFacts(client_.Call("whoami", ""));
    EXPECT_NE(next.at("connection"), first.at("connection"));
}

TEST_F(RpcpTransportTest, ServerErrorsCarryCodeAndMessageAndCloseTheConnection) {
    struct Case {
        std::string method;
        int32_t code;
        std::string message;
    };
    // The peer turns a method of the form error:code:message into an error answer. With an empty
    // message, the client falls back to a text naming the server's host and port.
    const Case cases[] = {
        {"error:700:Boom", 700, "Boom"},
        {"error:1700:Item is locked", 1700, "Item is locked"},
        {"error:201:Gr\xC3\xBC\xC3\x9F"
         "e",
         201, "Grüße"}, // Windows-1252 on the wire, UTF-8 here
        {"error:404:", 404, "The server 127.0.0.1:" + std::to_string(port_) + " reported error 404."},
    };
    // After each server error the connection is closed. The following echo shows the client
    // reconnects and keeps working.
    for (const Case& c : cases) {
        const TransportError e = Failure([&] { client_.Call(c.method, "x"); });
        EXPECT_EQ(e.Kind(), TransportErrorKind::Server) << c.method;
        EXPECT_EQ(e.Code(), c.code) << c.method;
        EXPECT_EQ(std::string(e.what()), c.message) << c.method;
        EXPECT_FALSE(client_.Connected()) << c.method;
        EXPECT_EQ(client_.Call("echo", "again"), "again") << c.method;
    }
}

TEST_F(RpcpTransportTest, BrokenAndHostileAnswersEndInClearErrors) {
    // A 1 MiB limit lets the oversize answer exceed it without the peer sending much data.
    client_.Settings().MaxResponseSize = 1024 * 1024;
    struct Case {
        std::string method;
        TransportErrorKind kind;
        std::string text;
    };
    // Each method makes the peer answer wrongly in one way. kind3 and badmagic appear twice to
    // check two separate parts of the same message, and negative checks that the content length is
    // reported read as unsigned, as 4294967295 bytes.
    const Case cases[] = {
        {"kind3", TransportErrorKind::BadResponse, "Invalid response header: the server 127.0.0.1:"},
        {"kind3", TransportErrorKind::BadResponse, "is the groupware server's RPCP port"},
        {"badmagic", TransportErrorKind::BadResponse, "Invalid response header: the server 127.0.0.1:"},
        {"badmagic", TransportErrorKind::BadResponse, "(received \"HTTP/1.0 200 OK\"). That port speaks HTTP"},
        {"oversize", TransportErrorKind::BadResponse, "larger than the limit"},
        {"negative", TransportErrorKind::BadResponse, "4294967295 bytes"},
        {"truncated", TransportErrorKind::ConnectionLost, "closed the connection in the middle"},
        {"drop", TransportErrorKind::ConnectionLost, "closed the connection before it answered"},
        {"longline", TransportErrorKind::BadResponse, "longer than 65535 bytes"},
        {"zipbomb", TransportErrorKind::BadResponse, "could not be inflated"},
        {"badzlib", TransportErrorKind::BadResponse, "could not be inflated"},
    };
    // Every failure must leave the client disconnected and still able to make a normal call right
    // after.
    for (const Case& c : cases) {
        const TransportError e = Failure([&] { client_.Call(c.method, "x"); });
        EXPECT_EQ(e.Kind(), c.kind) << c.method << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.method << ": " << e.what();
        EXPECT_FALSE(client_.Connected()) << c.method;
        EXPECT_EQ(client_.Call("echo", "still fine"), "still fine") << c.method;
    }
}

TEST_F(RpcpTransportTest, EmptySuccessReturnsNoBytes) {
    // A success answer without a body yields an empty string with status 200, not an error.
    EXPECT_EQ(client_.Call("empty", "x"), "");
    EXPECT_EQ(client_.ResponseHeader().StatusCode, 200);
}

TEST_F(RpcpTransportTest, StalledServerTimesOut) {
    client_.Settings().ReadTimeout = 400;
    const auto start = std::chrono::steady_clock::now();
    const TransportError e = Failure([&] { client_.Call("stall", "x"); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(e.Kind(), TransportErrorKind::Timeout) << e.what();
    EXPECT_NE(std::string(e.what()).find("did not answer within 400 ms"), std::string::npos) << e.what();
    // The lower bound allows 50 ms of slack under the 400 ms timeout. The upper bound catches a
    // read that ignores the timeout.
    EXPECT_GE(elapsed, std::chrono::milliseconds(350));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST_F(RpcpTransportTest, CancelFromAnotherThreadEndsAStalledCallPromptly) {
    client_.Settings().ReadTimeout = 60000;
    // Starts with a kind other than Cancelled, so the check below can pass only once the caller
    // thread has stored the real failure.
    TransportError failure(TransportErrorKind::Setup, "none");
    std::thread caller([&] { failure = Failure([&] { client_.Call("stall", "x"); }); });
    // The peer prints STALLING once it holds the request without answering. Cancel is therefore
    // issued while the call is blocked in its read, long before the 60000 ms timeout.
    peer_->WaitForLine("STALLING");
    const auto cancelled = std::chrono::steady_clock::now();
    client_.Cancel();
    // Joining makes the failure written by the caller thread visible here before it is checked.
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_EQ(failure.Kind(), TransportErrorKind::Cancelled) << failure.what();
    EXPECT_FALSE(client_.Connected());
    EXPECT_EQ(client_.Call("echo", "after"), "after"); // the next call connects afresh
}

TEST_F(RpcpTransportTest, CancelBetweenCallsFailsOnlyTheNextCall) {
    EXPECT_EQ(client_.Call("echo", "a"), "a");
    // Cancel with no call running closes the connection and stays pending. The next call fails as
    // Cancelled and uses it up, so the call after that succeeds.
    client_.Cancel();
    EXPECT_FALSE(client_.Connected());
    EXPECT_EQ(Failure([&] { client_.Call("echo", "b"); }).Kind(), TransportErrorKind::Cancelled);
    EXPECT_EQ(client_.Call("echo", "c"), "c");
}

TEST_F(RpcpTransportTest, OverlongHeaderTextFailsBeforeConnecting) {
    // Nothing listens on this port, so any attempt to reach the network would give a Connect
    // error. A Setup error shows the call failed while building the request header.
    client_.Settings().Port = static_cast<uint16_t>(adrelon::testing::FreePort()); // nothing listens
    client_.Settings().UseAuthentication = true;
    // 300 characters exceed the 255 bytes that one length byte can count.
    client_.Settings().Username = std::string(300, 'u');
    const TransportError e = Failure([&] { client_.Call("echo", "x"); });
    EXPECT_EQ(e.Kind(), TransportErrorKind::Setup);
    EXPECT_EQ(std::string(e.what()), "Invalid request header");
}

TEST_F(RpcpTransportTest, RefusedConnectionNamesTheServer) {
    const int port = adrelon::testing::FreePort();
    client_.Settings().Port = static_cast<uint16_t>(port);
    const TransportError e = Failure([&] { client_.Call("echo", "x"); });
    EXPECT_EQ(e.Kind(), TransportErrorKind::Connect);
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
}

TEST_F(RpcpTransportTest, UploadSendsTheFileAndAcceptsOnly204) {
    // The file sits in a subfolder and its name contains a space; the peer must report only the
    // base name.
    const std::string file = folder_.Path() + "sub/Report 1.txt";
    std::filesystem::create_directories(folder_.Path() + "sub");
    std::string content;
    for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);
    std::ofstream(file, std::ios::binary) << content;
    for (const bool compress : {false, true}) {
        client_.Settings().UseCompression = compress;
        // The time is a day count with the time of day as a fraction. 29100 of 86400 seconds is 8
        // h 5 min, which shows up as 08:05:00 in the query the client appends to the method.
        client_.Upload("files/in", file, true, 45322.0 + 29100.0 / 86400.0, false); // 2024-01-31 08:05:00
        // The peer keeps the last upload and reports the method, file name, compression flag and
        // data it received.
        const Facts stored = ParseFacts(client_.Call("lastupload", ""));
        EXPECT_EQ(stored.at("method"), "files/in?convert=-1&antivirus=0&created=2024-01-31 08:05:00");
        EXPECT_EQ(stored.at("filename"), "Report 1.txt");
        EXPECT_EQ(stored.at("compressed"), compress ? "1" : "0");
        EXPECT_EQ(stored.at("data"), content);
    }
    // Compressed copies are removed again.
    std::vector<std::string> left;
    if (std::filesystem::exists(client_.Settings().DataDirectory))
        adrelon::common::ListFiles(client_.Settings().DataDirectory, "*", left);
    EXPECT_TRUE(left.empty());

    // An upload is accepted only with status 204, so the peer's 200 becomes a Server error
    // carrying code 200.
    const TransportError wrongStatus = Failure([&] { client_.Upload("upload-200", file, false, 0, true); });
    EXPECT_EQ(wrongStatus.Kind(), TransportErrorKind::Server);
    EXPECT_EQ(wrongStatus.Code(), 200);
    // A missing source file fails with a File error whose message quotes the full path.
    const TransportError missing = Failure([&] { client_.Upload("x", folder_.Path() + "none.txt", false, 0, false); });
    EXPECT_EQ(missing.Kind(), TransportErrorKind::File);
    EXPECT_EQ(std::string(missing.what()), "File \"" + folder_.Path() + "none.txt\" does not exist");
}

TEST_F(RpcpTransportTest, DownloadWritesAPrivateFileWithABaseName) {
    std::string expected;
    // The expected content repeats a line containing the byte 0xE4 100 times and is compared byte
    // for byte.
    for (int i = 0; i < 100; ++i) expected += "downloaded \xE4 content\n";
    for (const bool compress : {false, true}) {
        client_.Settings().UseCompression = compress;
        // The requested name has ../ parts and a UTF-8 ä. The result keeps only the base name, and
        // the data lands in the data directory under a separate temporary name.
        const adrelon::transport::DownloadResult result = client_.Download("file:../../etc/p\xC3\xA4sswd");
        EXPECT_EQ(result.FileName, "pässwd");
        EXPECT_EQ(result.TempFileName.rfind(client_.Settings().DataDirectory, 0), 0u) << result.TempFileName;
        // The temporary name is 32 lower-case hex digits plus .tmp, so it never depends on the
        // name the server sent.
        EXPECT_TRUE(std::regex_match(std::filesystem::path(result.TempFileName).filename().string(),
                                     std::regex("[0-9a-f]{32}\\.tmp")))
            << result.TempFileName;
        EXPECT_EQ(adrelon::common::LoadFileToString(result.TempFileName), expected);
        struct stat st {};
        ASSERT_EQ(::stat(result.TempFileName.c_str(), &st), 0);
        // Only the owner may read and write the downloaded file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::vector<std::string> files;
        adrelon::common::ListFiles(client_.Settings().DataDirectory, "*", files);
        // Exactly one file means no raw or compressed copy was left behind. The file is then
        // deleted so the second round starts from an empty folder.
        EXPECT_EQ(files.size(), 1u); // no raw copy left behind
        std::filesystem::remove(result.TempFileName);
    }
    // An error answer to a download becomes a Server error with the peer's code 701.
    const TransportError e = Failure([&] { client_.Download("fileerror"); });
    EXPECT_EQ(e.Kind(), TransportErrorKind::Server);
    EXPECT_EQ(e.Code(), 701);
    // With the data directory cleared, the download fails with this message instead of writing
    // anywhere.
    client_.Settings().DataDirectory.clear();
    EXPECT_EQ(std::string(Failure([&] { client_.Download("file:x"); }).what()), "Invalid data directory");
}

TEST(RpcpTransportIpv6, BracketedLiteralReachesAnIpv6OnlyPeer) {
    if (!LoopbackIpv6()) GTEST_SKIP() << "no IPv6 loopback";
    Process peer;
    // With --ipv6 the peer listens on IPv6 only, so the call succeeds only if the bracketed
    // literal leads the client to ::1.
    const int port = adrelon::testing::StartPythonPeer(peer, PeerScript("rpcp_peer.py"), {"--ipv6"});
    RpcpTransport client;
    client.Settings().Port = static_cast<uint16_t>(port);
    client.Settings().Host = "[::1]";
    EXPECT_EQ(client.Call("echo", "v6"), "v6");
}

TEST(RpcpTransportIpv6, NameWithBothFamiliesFallsBackToIpv6) {
    if (!LoopbackIpv6()) GTEST_SKIP() << "no IPv6 loopback";
    // A name with both families: 127.0.0.1 refuses, so the IPv6 address must be tried too.
    addrinfo hints{};
    // Only the socket type is set, so getaddrinfo returns every address family localhost has.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    bool both = false;
    if (::getaddrinfo("localhost", nullptr, &hints, &found) == 0) {
        bool v4 = false, v6 = false;
        // Records which families appear; the test runs only when both do.
        for (addrinfo* a = found; a; a = a->ai_next) (a->ai_family == AF_INET6 ? v6 : v4) = true;
        both = v4 && v6;
        ::freeaddrinfo(found);
    }
    if (!both) GTEST_SKIP() << "localhost does not resolve to both address families here";
    Process peer;
    // The peer listens on IPv6 only, so connecting to the IPv4 address of localhost is refused.
    // The call succeeds only if the client goes on to the next address.
    const int port = adrelon::testing::StartPythonPeer(peer, PeerScript("rpcp_peer.py"), {"--ipv6"});
    RpcpTransport client;
    client.Settings().Port = static_cast<uint16_t>(port);
    client.Settings().Host = "localhost";
    EXPECT_EQ(client.Call("echo", "named"), "named");
}

TEST(RpcpTransportTls, CallsOverTlsWithTheCaFileAndRefusesWithoutIt) {
    const auto& certs = adrelon::testing::Certificates();
    Process peer;
    const int port = adrelon::testing::StartPythonPeer(peer, PeerScript("rpcp_peer.py"),
                                                       {"--cert", certs.ServerCert, "--key", certs.ServerKey});
    RpcpTransport client;
    auto& s = client.Settings();
    s.Host = "localhost";
    s.Port = static_cast<uint16_t>(port);
    s.UseEncryption = true;
    s.KeepAlive = true;
    // Without a CA file the test CA is unknown, so the handshake fails with a Tls error that shows
    // the server's fingerprint.
    const TransportError e = Failure([&] { client.Call("echo", "x"); });
    EXPECT_EQ(e.Kind(), TransportErrorKind::Tls);
    EXPECT_NE(std::string(e.what()).find(certs.ServerFingerprint), std::string::npos) << e.what();

    // With the CA file the same client succeeds, including a 100000-byte body, with and without
    // compression.
    s.Tls.CaFile = certs.CaFile;
    for (const bool compress : {false, true}) {
        s.UseCompression = compress;
        EXPECT_EQ(client.Call("echo", "secret"), "secret");
        EXPECT_EQ(client.Call("echo", std::string(100000, 'z')), std::string(100000, 'z'));
    }
    // Keep-alive also holds over TLS: both calls share one connection.
    const Facts a = ParseFacts(client.Call("whoami", ""));
    const Facts b = ParseFacts(client.Call("whoami", ""));
    EXPECT_EQ(a.at("connection"), b.at("connection"));
    EXPECT_TRUE(client.Connected());
}

} // namespace

namespace {

TEST(TransportConnect, UnansweredConnectTimesOutAndCanBeCancelled) {
    Process peer;
    // The full_backlog.py peer leaves the connection attempt unanswered, so the connect timeout is
    // what ends the call.
    const int port = adrelon::testing::StartPythonPeer(peer, PeerScript("full_backlog.py"));
    RpcpTransport rpcp;
    rpcp.Settings().Host = "127.0.0.1";
    rpcp.Settings().Port = static_cast<uint16_t>(port);
    rpcp.Settings().ConnectTimeout = 500;
    adrelon::transport::HttpTransport http("xmlrpc/", "text/xml");
    // The HTTP transport gets a copy of the same settings, so both transports are measured against
    // the same peer and timeout.
    http.Settings() = rpcp.Settings();
    for (const bool overHttp : {false, true}) {
        const auto start = std::chrono::steady_clock::now();
        // The conditional picks the transport. Casting both branches to void gives them a common
        // type.
        const TransportError e = Failure([&] { overHttp ? (void)http.Call("x") : (void)rpcp.Call("m", "x"); });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(e.Kind(), TransportErrorKind::Timeout) << e.what();
        EXPECT_NE(std::string(e.what()).find("did not accept the connection within 500 ms"), std::string::npos)
            << e.what();
        // At least 450 ms allows 50 ms of slack under the 500 ms timeout.
        EXPECT_GE(elapsed, std::chrono::milliseconds(450));
        EXPECT_LT(elapsed, std::chrono::seconds(5));
    }
    rpcp.Settings().ConnectTimeout = 60000;
    http.Settings().ConnectTimeout = 60000;
    for (const bool overHttp : {false, true}) {
        TransportError failure(TransportErrorKind::Setup, "none");
        std::thread caller(
            [&] { failure = Failure([&] { overHttp ? (void)http.Call("x") : (void)rpcp.Call("m", "x"); }); });
        // Cancel may run before or after the caller thread enters Call. The test expects Cancelled
        // either way, as a pending Cancel fails the next call.
        overHttp ? http.Cancel() : rpcp.Cancel();
        const auto cancelled = std::chrono::steady_clock::now();
        caller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
        EXPECT_EQ(failure.Kind(), TransportErrorKind::Cancelled) << failure.what();
    }
}

} // namespace
