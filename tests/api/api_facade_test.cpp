// Every facade method against the groupware server simulator (tools/gwsim), over each
// protocol kind, from a background job with a client from the pool: results, server errors
// and their codes, and cancelling a job whose call the server never answers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "api/rpc_groupslib_intf.h"
#include "api/rpc_infolib_intf.h"
#include "api/rpc_itemslib_intf.h"
#include "api/rpc_usererror.h"
#include "api/rpc_userfieldslib_intf.h"
#include "api/rpc_userslib_intf.h"
#include "rpc/vyn_rpcclientmanager.h"
#include "rpc/vyn_rpcsimplethread.h"
#include "tests/support/gwsim.h"
#include "tests/support/temp_folder.h"

using namespace adrelon::common;
using namespace adrelon::rpc;
using namespace adrelon::api;
using namespace std::chrono_literals;

namespace {

// One parameter of the suite: the simulator port to connect to, the protocol spoken on it and
// whether the client turns on encryption. The XmlRpc and JsonRpc cases share a port name, so test
// names come from the format instead (see TransportName).
struct Transport {
    const char* name; // gwsim's name of the port
    adrelon::rpc::TVynRpcFormat kind;
    bool tls;
};
// Lets gtest print a parameter as port name and format name in test output.
void PrintTo(const Transport& t, std::ostream* os) { *os << t.name << "/" << adrelon::rpc::RpcFormatName(t.kind); }

// Login sent with every call; GetUserInfo then expects the simulator to report the user as "demo".
const std::string kLogin = "0123456789ABCDEF0123456789ABCDEF-demo";

// The group tree the simulator starts with: one group before its parent, umlauts.
const char* kGroupsJson = R"([{"ID": 1, "ParentRef": 0, "Name": "System", "WorkSpace": 0},)"
                          R"( {"ID": 12, "ParentRef": 10, "Name": "Großkunden", "WorkSpace": 3},)"
                          R"( {"ID": 10, "ParentRef": 0, "Name": "Kontakte Müller", "WorkSpace": 3},)"
                          R"( {"ID": 11, "ParentRef": 0, "Name": "Persönlich", "WorkSpace": 2}])";

// Fixture for both suites: one simulator per suite, and a fresh client manager and job manager per
// test. Tests either run their work through RunJob or start jobs themselves and poll jobs_.
class FacadeTest : public ::testing::TestWithParam<Transport> {
protected:
    // Starts one simulator, with its TLS ports and the group file, for the whole suite. When gwsim
    // can't be found, sim_ stays null and SetUp skips every test. The ofstream temporary is
    // flushed and closed at the end of its statement, before the simulator is started and reads
    // the file.
    static void SetUpTestSuite() {
        if (!adrelon::testing::GwSim::Available()) return;
        fixtures_ = new adrelon::testing::TempFolder;
        std::ofstream(fixtures_->Path() + "groups.json") << kGroupsJson;
        sim_ = new adrelon::testing::GwSim({.tls = true, .extraArgs = {"--groups", fixtures_->Path() + "groups.json"}});
    }
    // Runs once per suite. FacadeTlsTest is the same class, so the statics are shared and must be
    // null again before the next suite's SetUpTestSuite; deleting a null pointer does nothing,
    // which covers the skipped case.
    static void TearDownTestSuite() {
        delete sim_;
        delete fixtures_;
        sim_ = nullptr;
        fixtures_ = nullptr;
    }

    // Resets the simulator and points the manager at the parameter's port, format and encryption.
    // The CA file is always set, so the TLS suite's clients can check the simulator's certificate.
    void SetUp() override {
        if (!sim_) GTEST_SKIP() << "tools/gwsim is not there";
        sim_->Ctl("clear");
        RpcClientSettings s;
        s.ProtocolKind = GetParam().kind;
        s.Host = "localhost";
        s.Port = static_cast<uint16_t>(sim_->Port(GetParam().name));
        s.RpcpUseEncryption = s.HttpUseEncryption = GetParam().tls;
        s.Tls.CaFile = sim_->CaFile();
        s.UseAuthentication = true;
        s.Username = kLogin;
        s.Password = "demo";
        // Two clients at most: InfoUsersAndGroups checks that consecutive jobs make only one, and
        // CancelClientsEndsARunningAndAWaitingJob lowers the pool to one.
        s.PoolSize = 2;
        clients_.ApplySettings(s);
    }

    // Runs body in an RPC job with a pooled client and rethrows the job's error here.
    void RunJob(const std::function<void(TVynRpcClient&)>& body) {
        // Set by the finish callback and read between PollFor calls.
        bool finished = false;
        // The job takes a client from clients_ for its execute callback; the callbacks capture
        // body and finished, locals of this call, by reference.
        auto job = TVynSimpleThread::Create<TVynRpcSimpleThread>(jobs_, this, nullptr, clients_);
        job->SetOnRpcExecute([&body](TVynRpcSimpleThread&, TVynRpcClient& client) { body(client); });
        job->SetOnFinish([&finished](TVynSimpleThread&, bool) { finished = true; });
        job->Start();
        // Waits up to a minute, polling the job manager every 20 ms.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!finished && std::chrono::steady_clock::now() < deadline) jobs_.PollFor(20ms);
        // An ASSERT here returns only from RunJob, not from the calling test, which goes on after
        // the recorded failure.
        ASSERT_TRUE(finished) << "the job did not end";
        while (jobs_.HasJobs()) jobs_.PollFor(20ms);
        // The loop above drains every job first, so the client is back in the pool before it is
        // counted.
        EXPECT_EQ(clients_.ActiveCount(), 0) << "the job gave its client back";
        // An exception thrown in body is kept by the job and thrown again here on the test thread;
        // this is how the error-code and TLS tests catch it.
        if (job->Error()) std::rethrow_exception(job->Error());
    }

    // Waits until the simulator's fault rule has fired, i.e. the call reached it.
    static void WaitUntilFaultFired() {
        // Polls the simulator every 20 ms for up to 30 s. The ASSERT ends only this helper, so a
        // caller goes on even when the call never arrived.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!sim_->FaultFired()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the call never reached the simulator";
            std::this_thread::sleep_for(20ms);
        }
    }

    static adrelon::testing::GwSim* sim_;
    static adrelon::testing::TempFolder* fixtures_;
    // Counts each client the factory below makes; it is declared before clients_, so it is already
    // initialized when the manager is built.
    std::atomic<int> made_{0}; // clients the manager made
    // Wraps the library's default factory only to count its calls; the manager gets the same
    // client for each format as it would without it.
    TVynRpcClientManager clients_{[this](TVynRpcFormat kind) {
        ++made_;
        return TVynRpcClientManager::DefaultClientFactory()(kind);
    }};
    // Declared after clients_, so it is destroyed first, before the manager its jobs take clients
    // from.
    TVynSimpleThreadManager jobs_;
};

adrelon::testing::GwSim* FacadeTest::sim_ = nullptr;
adrelon::testing::TempFolder* FacadeTest::fixtures_ = nullptr;

// Builds a contact in group 10 ("Kontakte Müller" in the simulator's tree) with one preferred
// e-mail link. A new item already holds its nested Properties, Contact and ComLinks records, so
// they are filled without creating them.
std::unique_ptr<itemslib::TRpcDetailedItem> Contact(const std::string& company) {
    using namespace itemslib;
    auto made = std::make_unique<TRpcDetailedItem>();
    TRpcDetailedItem& item = *made;
    item.Kind = ikContact;
    item.GroupRef = 10;
    item.Subject = company;
    item.Properties->Contact->Company = company;
    item.Properties->Contact->Lastname = "Müller";
    auto& mail = item.Properties->Contact->ComLinks->AddNew();
    mail.Kind = clkEmail;
    mail.Text = "info@mueller.example";
    mail.Preferred = true;
    return made;
}

} // namespace

// One job calls three services on the same client; a second job then checks that the open
// connection is reused rather than a new client made.
TEST_P(FacadeTest, InfoUsersAndGroups) {
    RunJob([&](TVynRpcClient& client) {
        infolib::TRpcInfo info(client);
        std::unique_ptr<infolib::TRpcServerInfo> server = info.GetServerInfo(false);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->Version, "gwsim 1.0");
        EXPECT_EQ(server->RpcpPort, sim_->Port("rpcp"));
        // 50 << 30 is 53,687,091,200, fifty times 2^30.
        EXPECT_EQ(server->DiskFree, int64_t{50} << 30);

        userslib::TRpcUsers users(client);
        std::unique_ptr<userslib::TRpcUserInfo> me = users.GetUserInfo();
        ASSERT_NE(me, nullptr);
        EXPECT_GT(me->ID, 0);
        EXPECT_EQ(me->Username, "demo");
        EXPECT_EQ(me->Token, "gwsim-token-" + std::to_string(me->ID));
        ASSERT_EQ(me->SystemRights->Count(), 2);
        EXPECT_EQ(me->SystemRights->Items(1), "items.write");
        ASSERT_EQ(me->ItemFormats->Count(), 1);
        EXPECT_EQ(me->ItemFormats->Items(0).Answer, userslib::faAutomatic);
        EXPECT_EQ(me->OnlineState, userslib::osOnline);

        groupslib::TRpcGroups groups(client);
        std::unique_ptr<groupslib::TRpcGroupList> list = groups.GetList(false);
        ASSERT_NE(list, nullptr);
        // All four groups come back in the file's order: index 1 is Großkunden even though its
        // parent 10 follows it, so the client neither sorts the list nor puts parents first.
        ASSERT_EQ(list->Count(), 4);
        const groupslib::TRpcGroup& big = list->Items(1);
        EXPECT_EQ(big.ID, 12);
        EXPECT_EQ(big.ParentRef, 10);
        EXPECT_EQ(big.Name, "Großkunden");
        // WorkSpace 3 in the file reads as wsShared, 2 as wsPersonal.
        EXPECT_EQ(big.WorkSpace, groupslib::wsShared);
        EXPECT_EQ(list->Items(3).Name, "Persönlich");
        EXPECT_EQ(list->Items(3).WorkSpace, groupslib::wsPersonal);
    });
    // The connection stays open and the client waits in the pool for the next job.
    EXPECT_EQ(clients_.IdleCount(), 1);
    // The second job should take the idle client instead of making another, which made_ confirms.
    RunJob([](TVynRpcClient& client) { EXPECT_NE(infolib::TRpcInfo(client).GetServerInfo(false), nullptr); });
    EXPECT_EQ(clients_.IdleCount(), 1);
    EXPECT_EQ(made_, 1) << "the second job reused the open connection";
}

TEST_P(FacadeTest, UserFields) {
    const std::string name = std::string("JTL-Kundennummer ") + GetParam().name;
    RunJob([&](TVynRpcClient& client) {
        userfieldslib::TRpcUserFields fields(client);
        std::unique_ptr<userfieldslib::TRpcUserFieldList> before = fields.GetList();
        ASSERT_NE(before, nullptr);

        userfieldslib::TRpcUserField field;
        field.Name = name;
        field.Description = "Kundennummer in der Warenwirtschaft";
        field.DataType = ufdtString;
        field.Order = 7;
        const int32_t id = fields.New(field);
        EXPECT_GT(id, 0);
        EXPECT_EQ(field.ID, 0) << "the caller's record is not changed";

        std::unique_ptr<userfieldslib::TRpcUserFieldList> after = fields.GetList();
        ASSERT_EQ(after->Count(), before->Count() + 1);
        // The new field is expected last in the list, after every field that was there before.
        const userfieldslib::TRpcUserField& made = after->Items(after->Count() - 1);
        EXPECT_EQ(made.Name, name);
        EXPECT_EQ(made.Order, 7);
        EXPECT_EQ(made.Description, field.Description);

        // The same name again is refused by the server: code 1703 on the wire.
        try {
            // The second New with the same record must throw. Wire code 1703 arrives as user error
            // 1003, 700 lower, the same offset the error-class test shows for 1700 becoming 1000.
            fields.New(field);
            FAIL() << "a second field of the same name was accepted";
        } catch (const EVynRpcUserError& e) {
            EXPECT_EQ(e.Code(), 1003);
        }
    });
}

// Creates a contact, shows that Put needs the lock, replaces the item under the lock, then lets
// the simulator delete it and checks that Lock reports it missing.
TEST_P(FacadeTest, ItemsNewLockPutUnlock) {
    RunJob([&](TVynRpcClient& client) {
        itemslib::TRpcItems items(client);
        std::unique_ptr<itemslib::TRpcDetailedItem> made = Contact("Müller & Söhne GmbH");
        itemslib::TRpcDetailedItem& item = *made;
        const int32_t id = items.New(item, false);
        EXPECT_GT(id, 0);
        EXPECT_EQ(item.ID, 0) << "New leaves the caller's item as it was";

        // New left ID at 0, so the server's ID is set by hand before Put can address the item.
        item.ID = id;
        try {
            items.Put(item);
            FAIL() << "Put without the lock was accepted";
        } catch (const EVynRpcUserError& e) {
            // Put on an item that isn't locked is refused with user error 1001.
            EXPECT_EQ(e.Code(), 1001);
        }
        // Lock, Put, Unlock is the order the server accepts for replacing an item.
        items.Lock(id);
        item.Subject = "Müller & Söhne KG";
        item.Properties->Contact->Company = "Müller & Söhne KG";
        items.Put(item);
        items.Unlock(id);

        // Deleted behind the client's back: Lock reports the missing item as user error 1000.
        sim_->Ctl("delete-item " + std::to_string(id));
        try {
            items.Lock(id);
            FAIL() << "Lock of a deleted item succeeded";
        } catch (const EVynRpcUserError& e) {
            EXPECT_EQ(e.Code(), kUserErrorItemNotFound);
        }
    });
    // Read after the job to check what the simulator stored: the replaced company name and the
    // e-mail link.
    const std::string shown = sim_->Show();
    EXPECT_NE(shown.find("Müller & Söhne KG"), std::string::npos) << "the replaced item reached the store";
    EXPECT_NE(shown.find("info@mueller.example"), std::string::npos);
}

// Each case makes the simulator fail GetUserInfo once with a wire code and checks which error
// class and code the client throws. 700 stays a plain EVynRpcError with code 700; 701 becomes user
// error 1 and 1700 user error 1000, both 700 lower.
TEST_P(FacadeTest, ServerErrorCodesBecomeTheRightErrorClass) {
    struct Case {
        int wire;
        bool user;
        int code;
    };
    for (const Case& c : {Case{700, false, 700}, Case{701, true, 1}, Case{1700, true, 1000}}) {
        SCOPED_TRACE(c.wire);
        // Clearing first leaves only this case's fault rule active.
        sim_->Ctl("clear");
        sim_->Ctl("fault error method=RpcUsers.GetUserInfo code=" + std::to_string(c.wire) + " times=1");
        try {
            RunJob([](TVynRpcClient& client) {
                userslib::TRpcUsers users(client);
                std::unique_ptr<userslib::TRpcUserInfo> me = users.GetUserInfo();
                // Reached only if no error came; ADD_FAILURE records the failure and lets the job
                // end normally.
                ADD_FAILURE() << "no error, got user " << (me ? me->Username : "none");
            });
            // Reached only when RunJob did not throw.
            FAIL() << "the job reported no error";
        } catch (const EVynRpcError& e) {
            // The catch takes the base class, and the dynamic_cast tells whether the error is the
            // user-error subclass.
            EXPECT_EQ(dynamic_cast<const EVynRpcUserError*>(&e) != nullptr, c.user);
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_STRNE(e.what(), "");
        }
    }
    // A client whose call failed with a server error is still fine for the next job.
    sim_->Ctl("clear");
    // A fresh job after the faults shows that the client whose calls failed still works.
    RunJob([](TVynRpcClient& client) { EXPECT_NE(infolib::TRpcInfo(client).GetServerInfo(true), nullptr); });
}

// Stalls the simulator on GetList and cancels all jobs while the call hangs. The job must finish
// unsuccessfully, with no error callback and without its body going on past the call.
TEST_P(FacadeTest, CancelAllEndsAJobInAStalledCall) {
    sim_->Ctl("fault stall method=RpcGroups.GetList times=1");
    bool finished = false, success = true, errorReported = false;
    std::atomic<bool> returned{false};
    // Built by hand rather than through RunJob so that the success flag and the error callback can
    // be observed.
    auto job = TVynSimpleThread::Create<TVynRpcSimpleThread>(jobs_, this, nullptr, clients_);
    job->SetOnRpcExecute([&](TVynRpcSimpleThread&, TVynRpcClient& client) {
        groupslib::TRpcGroups(client).GetList(false);
        returned = true;
    });
    job->SetOnFinish([&](TVynSimpleThread&, bool ok) {
        finished = true;
        success = ok;
    });
    job->SetOnError(
        [&](TVynSimpleThread&, const TVynSimpleThreadProgress&, std::exception_ptr) { errorReported = true; });
    job->Start();
    // Cancels only once the call is known to be at the server, so the cancel meets the stalled
    // read and not the connect.
    WaitUntilFaultFired();
    // The read timeout is the default minute: ending now can only come from the cancel.
    const auto start = std::chrono::steady_clock::now();
    jobs_.CancelAll();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // These checks run right after CancelAll with no polling in between: the job is expected to be
    // finished and gone when CancelAll returns.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(success);
    EXPECT_FALSE(errorReported);
    EXPECT_FALSE(returned);
    EXPECT_FALSE(jobs_.HasJobs());
    EXPECT_EQ(clients_.ActiveCount(), 0);
}

// With a pool of one, the first job holds the only client in a stalled call and the second waits
// for it. CancelClients must end both with an error each, and the waiting job's body must never
// run.
TEST_P(FacadeTest, CancelClientsEndsARunningAndAWaitingJob) {
    RpcClientSettings s = clients_.Settings();
    // A pool of one makes the second job wait for the first job's client.
    s.PoolSize = 1;
    clients_.ApplySettings(s);
    sim_->Ctl("fault stall method=RpcInfo.GetServerInfo times=1");
    struct Outcome {
        bool finished = false;
        std::string error;
    } running, waiting;
    std::atomic<int> bodies{0};
    // Starts a job whose finish and error callbacks write into the given Outcome.
    auto start = [&](Outcome& out) {
        auto job = TVynSimpleThread::Create<TVynRpcSimpleThread>(jobs_, this, nullptr, clients_);
        job->SetOnRpcExecute([&](TVynRpcSimpleThread&, TVynRpcClient& client) {
            ++bodies;
            infolib::TRpcInfo(client).GetServerInfo(false);
        });
        job->SetOnFinish([&out](TVynSimpleThread&, bool) { out.finished = true; });
        job->SetOnError([&out](TVynSimpleThread&, const TVynSimpleThreadProgress&, std::exception_ptr e) {
            out.error = ErrorMessage(e);
        });
        job->Start();
    };
    start(running);
    WaitUntilFaultFired();
    // The second job starts only after the first call reached the simulator, so the first job is
    // the one holding the client.
    start(waiting);
    clients_.CancelClients();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((jobs_.HasJobs() || !running.finished || !waiting.finished) && std::chrono::steady_clock::now() < deadline)
        jobs_.PollFor(20ms);
    EXPECT_TRUE(running.finished && waiting.finished);
    // Only the running job's body ran; the waiting job was ended before it got a client.
    EXPECT_EQ(bodies, 1);
    EXPECT_NE(running.error, "") << "the stalled call failed";
    EXPECT_NE(waiting.error, "");
    EXPECT_EQ(clients_.ActiveCount(), 0);
    // After the cancel, the test expects no client to be idle in the pool either.
    EXPECT_EQ(clients_.IdleCount(), 0);
    clients_.ResetConnections();
}

// Over TLS (the test CA passed through the manager's trust settings) one call of each kind of
// result is enough; the plain transports above cover every method.
using FacadeTlsTest = FacadeTest;

// Same setup as FacadeTest but on the TLS ports. Afterwards the CA is dropped and the same call
// must fail.
TEST_P(FacadeTlsTest, CallsGoThroughTheTrustedConnection) {
    RunJob([&](TVynRpcClient& client) {
        // SetUp turns on both RpcpUseEncryption and HttpUseEncryption, and the client's own
        // settings show encryption on.
        EXPECT_TRUE(client.Settings().UseEncryption);
        EXPECT_EQ(infolib::TRpcInfo(client).GetServerInfo(false)->Version, "gwsim 1.0");
        std::unique_ptr<itemslib::TRpcDetailedItem> item = Contact("Bäckerei Groß");
        EXPECT_GT(itemslib::TRpcItems(client).New(*item, true), 0);
    });
    // Without the CA the same call fails: the certificate is checked.
    RpcClientSettings s = clients_.Settings();
    // Clearing the CA file and applying the settings again means the next client connects without
    // the test CA.
    s.Tls.CaFile.clear();
    clients_.ApplySettings(s);
    // RunJob throws the job's error again here, and the failure is expected as the broad
    // AdrelonError.
    EXPECT_THROW(RunJob([](TVynRpcClient& client) { infolib::TRpcInfo(client).GetServerInfo(false); }), AdrelonError);
}

// Names tests by format, since both http cases share a port name. kKinds is indexed by the enum's
// integer value, so its order has to follow TVynRpcFormat (rfBinary, rfXmlRpc, rfJsonRpc). A TLS
// case gets "Tls" appended, e.g. XmlRpcTls.
std::string TransportName(const ::testing::TestParamInfo<Transport>& param) {
    static const char* const kKinds[] = {"Rpcp", "XmlRpc", "JsonRpc"};
    return std::string(kKinds[static_cast<int>(param.param.kind)]) + (param.param.tls ? "Tls" : "");
}

// Plain transports: binary on the rpcp port, and XML-RPC and JSON-RPC both on the http port.
INSTANTIATE_TEST_SUITE_P(Transports, FacadeTest,
                         ::testing::Values(Transport{"rpcp", TVynRpcFormat::rfBinary, false},
                                           Transport{"http", TVynRpcFormat::rfXmlRpc, false},
                                           Transport{"http", TVynRpcFormat::rfJsonRpc, false}),
                         TransportName);
// TLS transports, one per format, on the encrypted ports with encryption turned on.
INSTANTIATE_TEST_SUITE_P(Transports, FacadeTlsTest,
                         ::testing::Values(Transport{"rpcps", TVynRpcFormat::rfBinary, true},
                                           Transport{"https", TVynRpcFormat::rfXmlRpc, true},
                                           Transport{"https", TVynRpcFormat::rfJsonRpc, true}),
                         TransportName);
