// The three clients against the groupware server simulator (tools/gwsim, strict mode): every
// encoding over every transport it uses, with and without compression.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "api/rpc_infolib_types.h"
#include "api/rpc_itemslib_types.h"
#include "api/rpc_userslib_types.h"
#include "common/files.h"
#include "rpc/client_factory.h"
#include "rpc/vyn_rpcerror.h"
#include "tests/support/gwsim.h"
#include "tests/support/temp_folder.h"

using namespace adrelon::common;
using namespace adrelon::transport;
using namespace adrelon::rpc;
using namespace adrelon::api;

namespace {

// One test parameter. name becomes the test-name suffix through the INSTANTIATE lambda, is what
// PrintTo shows, and is part of the upload path in UploadThenDownloadGivesTheSameFile.
struct Setup {
    const char* name;
    adrelon::rpc::TVynRpcFormat kind; // protocol kind
    const char* transport;            // gwsim listener
};

// Half a second as a fraction of a day, 0.5 / 86400 ≈ 0.0000058. It is the tolerance for the
// day-based values EncodeDateTime returns.
constexpr double kHalfSecond = 0.5 / 86400;

// gtest uses this overload to print a parameter in failure output; only the name is shown.
void PrintTo(const Setup& setup, std::ostream* out) { *out << setup.name; }

// Another session of the same user: the login carries an instance id in front.
const std::string kOtherSession = "0123456789ABCDEF0123456789ABCDEF-demo";

// Fixture with one simulator per suite in its default configuration. Each test gets its own temp
// folder and a client logged in as demo/demo. Tests skip when the simulator is absent.
class ClientsAgainstGwSim : public ::testing::TestWithParam<Setup> {
protected:
    static void SetUpTestSuite() {
        if (GwSim::Available()) sim_ = new adrelon::testing::GwSim;
    }
    static void TearDownTestSuite() {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override {
        if (!sim_) GTEST_SKIP() << "tools/gwsim is not there";
        client_ = NewClient("demo", "demo");
    }
    using GwSim = adrelon::testing::GwSim;

    // Builds a client of the parameter's kind for the parameter's listener. TLS is on exactly when
    // the listener name ends in "s" ("rpcps", "https"). Certificates are checked against the
    // simulator's CA file, and downloads land in the per-test folder.
    std::unique_ptr<TVynRpcClient> NewClient(const std::string& user, const std::string& password) {
        std::unique_ptr<TVynRpcClient> client = CreateRpcClient(GetParam().kind);
        TransportSettings& s = client->Settings();
        s.Host = "localhost";
        s.Port = static_cast<uint16_t>(sim_->Port(GetParam().transport));
        s.UseEncryption = std::string(GetParam().transport).ends_with("s");
        s.Tls.CaFile = sim_->CaFile();
        s.KeepAlive = true;
        s.UseAuthentication = true;
        s.Username = user;
        s.Password = password;
        s.ReadTimeout = 15000;
        s.DataDirectory = folder_.Path();
        return client;
    }

    // Saves params with the client's encoding, calls its method and loads the answer back.
    static void Run(TVynRpcClient& client, TVynRpcParameters& params) {
        // Encodes the parameters in the client's own format, calls the method named by their RPC
        // class, then decodes the answer into the same object. Its Return field then holds the
        // result.
        const std::string answer = client.Call(params.RpcClass().method, params.SaveTo(client.Format()));
        params.LoadFrom(client.Format(), answer, 1);
    }

    // Creates a contact item with the given subject and returns the ID the server assigned.
    int32_t NewContact(const std::string& subject) {
        itemslib::TRpcDetailedItem item;
        item.Kind = itemslib::ikContact;
        item.Subject = subject;
        itemslib::TRpcItemsNew call;
        call.Item.Borrow(&item);
        Run(*client_, call);
        return call.Return;
    }

    static void Lock(TVynRpcClient& client, int32_t id) {
        itemslib::TRpcItemsLock call;
        call.ID = id;
        Run(client, call);
    }
    static void Unlock(TVynRpcClient& client, int32_t id) {
        itemslib::TRpcItemsUnlock call;
        call.ID = id;
        Run(client, call);
    }

    // What an RPC call that should fail raised.
    struct Failure {
        int32_t code = -1;
        std::string message;
        bool user = false;
    };
    // Runs call and reports the RPC error it raised. A user error is caught first, so it is
    // recorded with user=true. Exceptions of other types propagate and fail the test. If nothing
    // is thrown, the test is marked failed and the default Failure (code -1) is returned.
    static Failure FailureOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const EVynRpcUserError& e) {
            return {e.Code(), e.what(), true};
        } catch (const EVynRpcError& e) {
            return {e.Code(), e.what(), false};
        }
        ADD_FAILURE() << "no RPC error";
        return {};
    }

    void GetUserInfo() {
        userslib::TRpcUsersGetUserInfo call;
        Run(*client_, call);
    }

    static adrelon::testing::GwSim* sim_;
    adrelon::testing::TempFolder folder_;
    std::unique_ptr<TVynRpcClient> client_;
};

adrelon::testing::GwSim* ClientsAgainstGwSim::sim_ = nullptr;

TEST_P(ClientsAgainstGwSim, CallsWithResultFillTheirReturnRecord) {
    // The same client runs both passes, so compression is switched between calls on one kept
    // connection.
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        client_->Settings().UseCompression = compress;

        userslib::TRpcUsersGetUserInfo user;
        Run(*client_, user);
        ASSERT_TRUE(user.Return);
        EXPECT_EQ(user.Return->Username, "demo");
        EXPECT_GT(user.Return->ID, 0);
        // Created must be within half a second of 2020-01-01 08:00:00.
        EXPECT_NEAR(user.Return->Created, EncodeDateTime({2020, 1, 1, 8, 0, 0, 0}), kHalfSecond);
        ASSERT_EQ(user.Return->SystemRights->Count(), 2);
        EXPECT_EQ(user.Return->SystemRights->Items(1), "items.write");
        ASSERT_EQ(user.Return->ItemFormats->Count(), 1);
        EXPECT_EQ(user.Return->ItemFormats->Items(0).Answer, userslib::faAutomatic);
        EXPECT_EQ(user.Return->ItemFormats->Items(0).New, userslib::fnHtml);

        infolib::TRpcInfoGetServerInfo info;
        info.AdvancedFields = true;
        Run(*client_, info);
        ASSERT_TRUE(info.Return);
        EXPECT_EQ(info.Return->Version, "gwsim 1.0");
        EXPECT_EQ(info.Return->RpcpPort, sim_->Port("rpcp"));
        // The cast comes before the shift: 100 << 30 = 107374182400 does not fit a 32-bit int.
        EXPECT_EQ(info.Return->DiskSize, int64_t(100) << 30);
        EXPECT_TRUE(info.Return->KeepAlive);
        EXPECT_GT(info.Return->ServerTime, EncodeDateTime({2024, 1, 1, 0, 0, 0, 0}));
    }
    // KeepAlive was set in NewClient, and both passes' calls used one connection that is still
    // open.
    EXPECT_TRUE(client_->Connected()); // the connection was kept
}

TEST_P(ClientsAgainstGwSim, CallsWithoutResultLockAndUnlockUnknownItemIsUserError1000) {
    // Same user and password, but the login has the instance-id prefix, so the server treats it as
    // a second session holding its own locks.
    std::unique_ptr<TVynRpcClient> other = NewClient(kOtherSession, "demo");
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        client_->Settings().UseCompression = compress;
        other->Settings().UseCompression = compress;
        // The umlauts and the XML/HTML special characters check that each encoding carries the
        // subject unharmed.
        const int32_t id = NewContact("Müller & Söhne <GmbH>");
        ASSERT_GT(id, 0);

        Lock(*client_, id);
        Lock(*client_, id); // the owner may lock again
        // A lock held by the first session makes the second session's lock a user error with code
        // 1002.
        const Failure held = FailureOf([&] { Lock(*other, id); });
        EXPECT_EQ(held.code, 1002) << held.message;
        EXPECT_TRUE(held.user);

        Unlock(*client_, id);
        Lock(*other, id); // free now
        Unlock(*other, id);

        // An ID no item has gives user error 1000, and the message must contain the ID.
        const Failure unknown = FailureOf([&] { Lock(*client_, 987654); });
        EXPECT_EQ(unknown.code, 1000);
        EXPECT_TRUE(unknown.user);
        EXPECT_NE(unknown.message.find("987654"), std::string::npos) << unknown.message;
    }
    // A plain call after all the errors must still succeed on the same client.
    GetUserInfo(); // the client goes on working
}

TEST_P(ClientsAgainstGwSim, ServerErrorsFollowThe700Rule) {
    struct Case {
        int wireCode;
        int code;
        bool user;
    };
    // Per the table, wire codes up to 700 keep their value and are not user errors. Codes above
    // 700 become user errors with 700 subtracted: 701 → 1, 1703 → 1003.
    const Case cases[] = {{500, 500, false}, {700, 700, false}, {701, 1, true}, {1703, 1003, true}};
    for (const bool compress : {false, true}) {
        client_->Settings().UseCompression = compress;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.wireCode);
            // Injects the error code and message into one GetUserInfo answer. The message must
            // come back unchanged.
            sim_->Ctl("fault error method=RpcUsers.GetUserInfo times=1 code=" + std::to_string(c.wireCode) +
                      " message=Fehler_" + std::to_string(c.wireCode));
            const Failure e = FailureOf([&] { GetUserInfo(); });
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.user, c.user);
            EXPECT_EQ(e.message, "Fehler_" + std::to_string(c.wireCode));
        }
    }
    GetUserInfo();
}

TEST_P(ClientsAgainstGwSim, WrongPasswordGivesTheServersMessage) {
    // The wrong password must give code 401, not a user error, with the server's text verbatim.
    std::unique_ptr<TVynRpcClient> intruder = NewClient("demo", "falsch");
    for (const bool compress : {false, true}) {
        intruder->Settings().UseCompression = compress;
        const Failure e = FailureOf([&] {
            userslib::TRpcUsersGetUserInfo call;
            Run(*intruder, call);
        });
        EXPECT_EQ(e.code, 401);
        EXPECT_FALSE(e.user);
        EXPECT_EQ(e.message, "Access denied: unknown user name or wrong password.");
    }
}

TEST_P(ClientsAgainstGwSim, CancelFromAnotherThreadEndsAStalledCall) {
    sim_->Ctl("clear");
    // The stall rule makes the server hold one GetUserInfo call without answering.
    sim_->Ctl("fault stall method=RpcUsers.GetUserInfo times=1");
    // The read timeout is raised to 60 s, so only Cancel can end the call within the 30 s bound
    // checked below.
    client_->Settings().ReadTimeout = 60000;
    std::atomic<bool> done{false};
    // Busy-polls FaultFired, which runs a ctl process each time, until the stall has fired, then
    // cancels. done stops the loop if the call ends some other way first.
    std::thread canceller([&] {
        // Cancel once the server holds the call.
        while (!done) {
            if (sim_->FaultFired()) {
                client_->Cancel();
                return;
            }
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const Failure e = FailureOf([&] { GetUserInfo(); });
    done = true;
    canceller.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    // A cancelled call is an RPC error with code 0 whose message contains "cancelled".
    EXPECT_EQ(e.code, 0);
    EXPECT_NE(e.message.find("cancelled"), std::string::npos) << e.message;
    EXPECT_LT(waited, std::chrono::seconds(30)); // far below the read timeout
    // Drops the stall rule so that the follow-up call, which needs a new connection, gets an
    // answer.
    sim_->Ctl("clear");
    GetUserInfo(); // a fresh connection serves the next call
}

TEST_P(ClientsAgainstGwSim, UploadThenDownloadGivesTheSameFile) {
    std::string content;
    // 7 is odd and so coprime to 256. Every run of 256 consecutive i therefore yields all 256 byte
    // values, and the 3000 bytes cover each value several times.
    for (int i = 0; i < 3000; ++i) content.push_back(static_cast<char>(i * 7));
    // The space and the umlaut in the name check that the file name survives the round trip.
    const std::string source = folder_.Path() + "Angebot März 2024.bin";
    SaveStringToFile(source, content);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        client_->Settings().UseCompression = compress;
        // The path is unique per parameter and pass, e.g. "files/rpcps-z", so runs never read
        // another run's upload.
        const std::string query = std::string("files/") + GetParam().name + (compress ? "-z" : "");
        client_->Upload(query, source, true, EncodeDateTime({2024, 3, 5, 14, 30, 0, 0}), false);
        const DownloadedFile file = client_->Download(query);
        EXPECT_EQ(file.FileName, "Angebot März 2024.bin");
        // rfind with position 0 returning 0 means the temp file name starts with the data
        // directory.
        EXPECT_EQ(file.TempFileName.rfind(folder_.Path(), 0), 0u) << file.TempFileName;
        EXPECT_EQ(LoadFileToString(file.TempFileName), content);
        ::remove(file.TempFileName.c_str());
    }
    // Downloading a query with no file must give 404.
    const Failure missing = FailureOf([&] { client_->Download("files/none"); });
    EXPECT_EQ(missing.code, 404) << missing.message;
    std::vector<std::string> left;
    ListFiles(folder_.Path(), "*", left);
    // After the failed download, the folder must contain nothing but the source file.
    EXPECT_EQ(left, std::vector<std::string>{source}) << "a failed download leaves no temporary file";
    const Failure noFile =
        FailureOf([&] { client_->Upload("files/x", folder_.Path() + "missing.txt", false, 0, false); });
    EXPECT_NE(noFile.message.find("does not exist"), std::string::npos) << noFile.message;
}

// Six setups: binary RPCP plain and over TLS, XML-RPC over http and https, and JSON-RPC over http
// and https. The lambda turns each name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Kinds, ClientsAgainstGwSim,
                         ::testing::Values(Setup{"rpcp", TVynRpcFormat::rfBinary, "rpcp"},
                                           Setup{"rpcps", TVynRpcFormat::rfBinary, "rpcps"},
                                           Setup{"xmlrpc_http", TVynRpcFormat::rfXmlRpc, "http"},
                                           Setup{"xmlrpc_https", TVynRpcFormat::rfXmlRpc, "https"},
                                           Setup{"json_http", TVynRpcFormat::rfJsonRpc, "http"},
                                           Setup{"json_https", TVynRpcFormat::rfJsonRpc, "https"}),
                         [](const ::testing::TestParamInfo<Setup>& p) { return std::string(p.param.name); });

} // namespace
