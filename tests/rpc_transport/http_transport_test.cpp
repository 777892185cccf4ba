// The HTTP transport against a Python HTTP/1.1 peer (peers/http_peer.py).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "common/coding.h"
#include "common/files.h"
#include "rpc/transport/http_transport.h"
#include "rpc/transport/transport_error.h"
#include "tests/rpc_transport/transport_test_support.h"
#include "tests/support/certificates.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/python_script.h"
#include "tests/support/temp_folder.h"

using adrelon::testing::Process;
using adrelon::testing::Unhex;
using adrelon::transport::HttpTransport;
using adrelon::transport::TransportError;
using adrelon::transport::TransportErrorKind;
using transporttest::Facts;
using transporttest::Failure;
using transporttest::ParseFacts;
using transporttest::PeerScript;

namespace {

// One Python peer serves the whole suite; its process and port are static. Each test gets a fresh
// HttpTransport and temporary folder, and the folder's "data/" subfolder serves as the download
// directory.
class HttpTransportTest : public ::testing::Test {
protected:
    // StartPythonPeer returns the port that the peer reports once it listens, so tests can connect
    // without further waiting.
    static void SetUpTestSuite() {
        peer_ = new Process;
        port_ = adrelon::testing::StartPythonPeer(*peer_, PeerScript("http_peer.py"));
    }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        auto& s = http_.Settings();
        s.Host = "127.0.0.1";
        s.Port = static_cast<uint16_t>(port_);
        s.KeepAlive = true;
        s.ReadTimeout = 10000;
        s.DataDirectory = folder_.Path() + "data/";
    }
    // The peer picks its behaviour from the request path. Per the tests, "echo/" returns the body
    // and "whoami/" reports what it received.
    std::string CallAt(const std::string& path, std::string_view body) {
        http_.SetPath(path);
        return http_.Call(body);
    }

    static Process* peer_;
    static int port_;
    adrelon::testing::TempFolder folder_;
    HttpTransport http_{"xmlrpc/", "text/xml"};
};

Process* HttpTransportTest::peer_ = nullptr;
int HttpTransportTest::port_ = 0;

// Port 80 is left out of a plain URL, but 443 stays even with encryption. In the query, spaces,
// quotes and angle brackets are percent-encoded, while ':', '?', '&' and '=' are kept.
TEST(HttpTransportUrl, FollowsPortAndEncryption) {
    HttpTransport xml("xmlrpc/", "text/xml");
    xml.Settings().Host = "host";
    xml.Settings().Port = 80;
    EXPECT_EQ(xml.Url(), "http://host/xmlrpc/");
    xml.Settings().Port = 8080;
    EXPECT_EQ(xml.Url(), "http://host:8080/xmlrpc/");
    HttpTransport json("json/", "application/json");
    json.Settings().Host = "[::1]";
    json.Settings().Port = 443;
    json.Settings().UseEncryption = true;
    EXPECT_EQ(json.Url(), "https://[::1]:443/json/");
    EXPECT_EQ(json.Url("files?created=2024-01-31 08:05:00&x=\"<a>\""),
              "https://[::1]:443/json/files?created=2024-01-31%2008:05:00&x=%22%3Ca%3E%22");
}

TEST_F(HttpTransportTest, CallCarriesBodiesWithAndWithoutCompression) {
    std::string large;
    // 300000 bytes cycling through the 13 letters 'a' to 'm'.
    for (int i = 0; i < 300000; ++i) large += static_cast<char>('a' + i % 13);
    for (const bool compress : {false, true}) {
        http_.Settings().UseCompression = compress;
        // The second body is built with an explicit length of 5: 'ä' is two UTF-8 bytes, then a
        // newline, a NUL and 'x'. The length keeps the embedded NUL, which would be lost if the
        // body were handled as a C string.
        for (const std::string& body : {std::string("<methodCall/>"), std::string("ä\n\0x", 5), large})
            EXPECT_EQ(CallAt("echo/", body), body) << compress;
        // An answer without Content-Encoding is taken as it is.
        EXPECT_EQ(CallAt("plain/", "<plain/>"), "<plain/>");
    }
}

TEST_F(HttpTransportTest, RequestHeaders) {
    auto& s = http_.Settings();
    s.UseCompression = true;
    s.UseAuthentication = true;
    s.Username = "user";
    s.Password = "pä:ss";
    s.ClientVersion = "3.0.0 build 9";
    // ParseFacts turns the peer's report into a key-value map. "body" is the request body after
    // the peer decoded it, and "raw" is the body exactly as sent.
    Facts f = ParseFacts(CallAt("whoami/", "<call/>"));
    EXPECT_EQ(f["method"], "POST");
    EXPECT_EQ(f["path"], "/whoami/");
    // The colon and the non-ASCII letter in the password arrive unchanged after the user name and
    // its separating colon.
    EXPECT_EQ(f["auth"], "user:pä:ss");
    EXPECT_EQ(f["useragent"], "KALMIRODE RPC Client 3.0.0 build 9");
    EXPECT_EQ(f["contenttype"], "text/xml; charset=utf-8");
    EXPECT_EQ(f["accept"], "text/xml; charset=utf-8");
    EXPECT_EQ(f["encoding"], "deflate");
    EXPECT_EQ(f["expect"], "no");
    EXPECT_EQ(f["connectionheader"], "keep-alive");
    EXPECT_EQ(f["body"], "<call/>");
    EXPECT_EQ(adrelon::common::DecompressString(f["raw"]), "<call/>");
    // 0x78 is the usual first byte of a zlib header, so "deflate" here means a zlib-wrapped
    // stream.
    EXPECT_EQ(static_cast<unsigned char>(f["raw"][0]), 0x78u); // one zlib stream

    s.UseCompression = false;
    s.UseAuthentication = false;
    f = ParseFacts(CallAt("whoami/", "<call/>"));
    EXPECT_EQ(f["auth"], "");
    EXPECT_EQ(f["encoding"], "");
    EXPECT_EQ(f["raw"], "<call/>");
}

// The peer tags each TCP connection with an identifier, so equal values mean both calls used the
// same connection.
TEST_F(HttpTransportTest, KeepAliveReusesOneConnection) {
    const Facts a = ParseFacts(CallAt("whoami/", "x"));
    const Facts b = ParseFacts(CallAt("whoami/", "x"));
    EXPECT_EQ(a.at("connection"), b.at("connection"));
    EXPECT_TRUE(http_.Connected());
    // With KeepAlive off, the transport closes its connection after the call, and the next call
    // must open a new one.
    http_.Settings().KeepAlive = false;
    ParseFacts(CallAt("whoami/", "x"));
    EXPECT_FALSE(http_.Connected());
    const Facts d = ParseFacts(CallAt("whoami/", "x"));
    EXPECT_NE(d.at("connection"), b.at("connection"));
}

// "close/" makes the peer answer and then close the connection. The loop polls Connected() for up
// to 5 s (500 tries of 10 ms) until the transport notices, and the next call must then use a new
// connection.
TEST_F(HttpTransportTest, ConnectionClosedByTheServerIsNoticedAndReplaced) {
    const Facts a = ParseFacts(CallAt("whoami/", "x"));
    EXPECT_EQ(CallAt("close/", "bye"), "bye");
    bool closed = false;
    for (int i = 0; i < 500 && !closed; ++i) {
        closed = !http_.Connected();
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed);
    const Facts b = ParseFacts(CallAt("whoami/", "x"));
    EXPECT_NE(a.at("connection"), b.at("connection"));
}

// "html/" answers with status 404 and a media type other than text/xml. The error carries the
// status as its code and the server's reason phrase in its message.
TEST_F(HttpTransportTest, WrongMediaTypeRaisesWithStatus) {
    const TransportError e = Failure([&] { CallAt("html/", "x"); });
    EXPECT_EQ(e.Kind(), TransportErrorKind::BadResponse);
    EXPECT_EQ(e.Code(), 404);
    const std::string message = e.what();
    EXPECT_TRUE(message.starts_with("Invalid response content type. Server message: Not Found. The server 127.0.0.1:"))
        << message;
    EXPECT_NE(message.find("was expected. Check that"), std::string::npos) << message;
    // A fault answer of the right type comes back whatever its status, for the error reader.
    EXPECT_EQ(CallAt("fault/", "x"), "<fault/>");
    // LastStatus keeps the status of the last answer even though its body was returned normally.
    EXPECT_EQ(http_.LastStatus(), 500);
}

TEST_F(HttpTransportTest, HostileAnswersEndInClearErrors) {
    // The 1 MiB cap is the 1048576 that the expected messages quote.
    http_.Settings().MaxResponseSize = 1024 * 1024;
    struct Case {
        std::string path;
        TransportErrorKind kind;
        std::string text;
    };
    const Case cases[] = {
        {"big/", TransportErrorKind::BadResponse, "larger than the limit of 1048576 bytes"},
        {"endless/", TransportErrorKind::BadResponse, "larger than the limit of 1048576 bytes"},
        {"bomb/", TransportErrorKind::BadResponse, "could not be inflated"},
        // The kept connection breaks after the request went out: it is not sent a second time.
        {"drop/", TransportErrorKind::ConnectionLost, "was not sent again"},
    };
    // After each failure a plain echo call must succeed, so the broken connection must have been
    // dropped and replaced.
    for (const Case& c : cases) {
        const TransportError e = Failure([&] { CallAt(c.path, "x"); });
        EXPECT_EQ(e.Kind(), c.kind) << c.path << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << c.path << ": " << e.what();
        EXPECT_EQ(CallAt("echo/", "fine"), "fine") << c.path;
    }
}

// The bounds check that the 1000 ms timeout is honoured (at least 900 ms, with slack) and that the
// call does not wait much past it (under 5 s).
TEST_F(HttpTransportTest, StalledServerTimesOut) {
    http_.Settings().ReadTimeout = 1000;
    const auto start = std::chrono::steady_clock::now();
    const TransportError e = Failure([&] { CallAt("stall/", "x"); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(e.Kind(), TransportErrorKind::Timeout) << e.what();
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// The 60 s read timeout ensures that only Cancel, not the timeout, can end the call within the
// 5-second bound. The peer prints "STALLING" once it holds the request, so Cancel arrives while
// the call is blocked reading.
TEST_F(HttpTransportTest, CancelFromAnotherThreadEndsAStalledCallPromptly) {
    http_.Settings().ReadTimeout = 60000;
    http_.SetPath("stall/");
    // This placeholder is overwritten by the caller thread, and the join below orders that write
    // before the checks read it.
    TransportError failure(TransportErrorKind::Setup, "none");
    std::thread caller([&] { failure = Failure([&] { http_.Call("x"); }); });
    peer_->WaitForLine("STALLING");
    const auto cancelled = std::chrono::steady_clock::now();
    http_.Cancel();
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_EQ(failure.Kind(), TransportErrorKind::Cancelled) << failure.what();
    // Cancel leaves the transport disconnected, and the next call must reconnect normally.
    EXPECT_FALSE(http_.Connected());
    EXPECT_EQ(CallAt("echo/", "after"), "after");
}

TEST_F(HttpTransportTest, RefusedConnectionNamesTheServer) {
    // Nothing listens on the port FreePort returns, so the connect is refused, and the message
    // must name both host and port.
    const int port = adrelon::testing::FreePort();
    http_.Settings().Port = static_cast<uint16_t>(port);
    const TransportError e = Failure([&] { CallAt("echo/", "x"); });
    EXPECT_EQ(e.Kind(), TransportErrorKind::Connect);
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
}

TEST_F(HttpTransportTest, UploadPostsTheFile) {
    std::filesystem::create_directories(folder_.Path() + "in");
    const std::string file = folder_.Path() + "in/Report 1 (ä).txt";
    std::string content;
    // 70000 bytes of the values 0 to 250, NUL included.
    for (int i = 0; i < 70000; ++i) content += static_cast<char>(i % 251);
    std::ofstream(file, std::ios::binary) << content;
    http_.SetPath("upload/");
    for (const bool compress : {false, true}) {
        http_.Settings().UseCompression = compress;
        // 29100 seconds is 8 h 5 min, the fraction of a day that appears as 08:05:00 in the
        // expected query.
        EXPECT_EQ(http_.Upload("files", file, false, 45322.0 + 29100.0 / 86400.0, true), "");
        // The peer answers "lastupload/" with what it recorded for the previous upload.
        http_.SetPath("lastupload/");
        const Facts f = ParseFacts(http_.Call(""));
        http_.SetPath("upload/");
        EXPECT_EQ(f.at("path"), "/upload/files?convert=0&antivirus=-1&created=2024-01-31%2008:05:00");
        // The file name travels form-encoded in the name parameter: the space becomes '+', and the
        // parentheses and the UTF-8 bytes of 'ä' are percent-encoded.
        EXPECT_EQ(f.at("contenttype"), "application/octet-stream; name=\"Report+1+%28%C3%A4%29.txt\"");
        EXPECT_EQ(f.at("accept"), "text/xml");
        EXPECT_EQ(f.at("encoding"), compress ? "deflate" : "");
        EXPECT_EQ(f.at("data"), content);
    }
    // With "status=200" the peer answers with an XML body, which Upload returns. A missing local
    // file fails with kind File.
    EXPECT_EQ(http_.Upload("status=200", file, true, 0, false), "<ok/>");
    EXPECT_EQ(Failure([&] { http_.Upload("x", folder_.Path() + "none", false, 0, false); }).Kind(),
              TransportErrorKind::File);
}

TEST_F(HttpTransportTest, DownloadWritesAPrivateFileWithABaseName) {
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += "file \xE4 content\n";
    http_.SetPath("download/");
    // Both names try to climb out of the folder, and only the last path component is kept as
    // FileName, with %C3%A4 decoded to 'ä'. The second query also asks for a deflated answer.
    for (const std::string query : {"?name=../../etc/p%C3%A4sswd", "?name=..%2Fx%2Fa.bin&deflate=1"}) {
        const adrelon::transport::HttpDownloadResult r = http_.Download(query);
        ASSERT_TRUE(r.IsFile);
        EXPECT_EQ(r.FileName, query.find("deflate") == std::string::npos ? "pässwd" : "a.bin");
        // The stored file is named with 32 hex digits plus ".tmp" inside the data directory,
        // whatever name the server sent.
        EXPECT_TRUE(std::regex_match(std::filesystem::path(r.TempFileName).filename().string(),
                                     std::regex("[0-9a-f]{32}\\.tmp")));
        EXPECT_EQ(r.TempFileName.rfind(http_.Settings().DataDirectory, 0), 0u);
        EXPECT_EQ(adrelon::common::LoadFileToString(r.TempFileName), expected);
        struct stat st {};
        ASSERT_EQ(::stat(r.TempFileName.c_str(), &st), 0);
        // Only the owner may read or write the downloaded file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::filesystem::remove(r.TempFileName);
    }
    // An XML answer is not stored: its body comes back in ResponseBody, and the listing checks
    // that no temporary file was left behind.
    http_.SetPath("xmlanswer/");
    const adrelon::transport::HttpDownloadResult answer = http_.Download("");
    EXPECT_FALSE(answer.IsFile);
    EXPECT_EQ(answer.ResponseBody, "<answer/>");
    std::vector<std::string> left;
    adrelon::common::ListFiles(http_.Settings().DataDirectory, "*", left);
    EXPECT_TRUE(left.empty());
    // With an empty data directory, Download fails with exactly this message.
    http_.Settings().DataDirectory.clear();
    EXPECT_EQ(std::string(Failure([&] { http_.Download(""); }).what()), "Invalid data directory");
}

// The same peer script runs with a server certificate and key. The CA file lets the client verify
// the peer while reaching it as "localhost".
TEST(HttpsTransport, CallsWithCompressionOverTls) {
    const auto& certs = adrelon::testing::Certificates();
    Process peer;
    const int port = adrelon::testing::StartPythonPeer(peer, PeerScript("http_peer.py"),
                                                       {"--cert", certs.ServerCert, "--key", certs.ServerKey});
    HttpTransport http("whoami/", "text/xml");
    auto& s = http.Settings();
    s.Host = "localhost";
    s.Port = static_cast<uint16_t>(port);
    s.UseEncryption = true;
    s.KeepAlive = true;
    s.Tls.CaFile = certs.CaFile;
    s.UseCompression = true;
    const Facts a = ParseFacts(http.Call("<x/>"));
    const Facts b = ParseFacts(http.Call("<y/>"));
    EXPECT_EQ(a.at("body"), "<x/>");
    EXPECT_EQ(b.at("body"), "<y/>");
    EXPECT_EQ(a.at("connection"), b.at("connection"));
    EXPECT_TRUE(http.Connected());
    // The server closing the kept connection is noticed.
    http.SetPath("close/");
    EXPECT_EQ(http.Call("bye"), "bye");
    bool closed = false;
    for (int i = 0; i < 500 && !closed; ++i) {
        closed = !http.Connected();
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed);
}

} // namespace
