// The customer and supplier steps against erpsim, with a scripted groupware server that
// records every call and fails where a test says: watermarks, blocks, the sync log, updates,
// user error 1000, and failures of the server that end the step without skipping a record;
// then the same over several sessions at once, with calls held to finish out of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>

#include "common/files.h"
#include "common/vyn_inifile.h"
#include "rpc/vyn_rpcerror.h"
#include "sync/contact_sync.h"
#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_field.h"
#include "sync/erp/erp_query.h"
#include "sync/retry_list.h"
#include "sync/sync_run.h"
#include "sync/vyn_sync.h"
#include "tests/support/erpsim.h"
#include "tests/support/temp_folder.h"

namespace adrelon::sync {
namespace {

using namespace api::itemslib;

int32_t KeyOf(const TRpcDetailedItem& item) {
    for (int i = 0; i < item.UserFields->Count(); ++i)
        if (item.UserFields->Items(i).Name == "JTLContactKey") return std::stoi(item.UserFields->Items(i).Value);
    return -1;
}

// Keeps items in memory; every call is logged as "New 3" (ERP key), "Lock 101", "Put 101",
// "Unlock 101" (item ID). fault may throw for a call before it takes effect.
class ScriptedServer : public ContactServer {
public:
    std::map<int32_t, int32_t> items; // item ID -> ERP key
    std::vector<std::string> calls;
    std::function<void(const std::string&)> fault;
    int32_t nextId = 101;

    std::unique_ptr<api::userslib::TRpcUserInfo> GetUserInfo() override {
        return std::make_unique<api::userslib::TRpcUserInfo>();
    }
    std::unique_ptr<api::userfieldslib::TRpcUserFieldList> GetUserFields() override {
        return std::make_unique<api::userfieldslib::TRpcUserFieldList>();
    }
    int32_t NewUserField(api::userfieldslib::TRpcUserField&) override { return 1; }
    int32_t NewItem(TRpcDetailedItem& item, bool createLocked) override {
        EXPECT_FALSE(createLocked);
        Call("New " + std::to_string(KeyOf(item)));
        items[nextId] = KeyOf(item);
        if (lostAnswer && lostAnswer("New " + std::to_string(KeyOf(item)))) {
            ++nextId;
            throw rpc::EVynRpcError("The connection was closed in the middle of the answer.", 0);
        }
        return nextId++;
    }
    // Whether the answer to a call that took effect is lost on the way back.
    std::function<bool(const std::string&)> lostAnswer;
    void LockItem(int32_t id) override {
        Call("Lock " + std::to_string(id));
        if (!items.count(id)) throw rpc::EVynRpcUserError("Item not found.", 1000);
    }
    void PutItem(TRpcDetailedItem& item) override {
        Call("Put " + std::to_string(item.ID));
        EXPECT_EQ(items.at(item.ID), KeyOf(item));
    }
    void UnlockItem(int32_t id) override { Call("Unlock " + std::to_string(id)); }

private:
    void Call(const std::string& call) {
        calls.push_back(call);
        if (fault) fault(call);
    }
};

class SyncStepTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = std::make_unique<testing::ErpSim>();
        sim_->Init();
        sim_->Start();
    }
    static void TearDownTestSuite() { sim_.reset(); }

    void SetUp() override {
        sim_->Exec("DELETE FROM tKunde; DELETE FROM tKundenGruppe; DELETE FROM tAdresse; DELETE FROM tlieferant;"
                   "DELETE FROM tansprechpartner; DELETE FROM tkontodaten; DELETE FROM erpsim_open_transaction;"
                   "INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (1, 'Endkunden');");
        folder_ = temp_.Path();
        log_ = folder_ + "CustomerSync.log";
        erp::ErpConnectionSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = sim_->Port();
        settings.Username = sim_->Login().user;
        settings.Password = sim_->Login().password;
        settings.Database = sim_->Login().database;
        settings.LoginTimeoutSeconds = 10;
        settings.QueryTimeoutSeconds = 20;
        connection_ = std::make_unique<erp::ErpConnection>(settings);
        connection_->Connect();
        keyQuery_ = std::make_unique<erp::ErpQuery>(*connection_);
        detailQuery_ = std::make_unique<erp::ErpQuery>(*connection_);
    }
    void TearDown() override {
        keyQuery_.reset();
        detailQuery_.reset();
        connection_.reset();
    }

    // Customers first..last, each with one address, in key order (so in row-version order).
    static void AddCustomers(int first, int last, int group = 1) {
        std::string sql;
        for (int k = first; k <= last; ++k) {
            const std::string key = std::to_string(k);
            sql += "INSERT INTO tKunde (kKunde, kKundenGruppe, cKundenNr) VALUES (" + key + ", " +
                   std::to_string(group) + ", 'K" + key +
                   "');INSERT INTO tAdresse (kAdresse, kKunde, cName, nTyp) VALUES (" + key + ", " + key + ", 'Name " +
                   key + "', 1);";
        }
        sim_->Exec(sql);
    }
    static int64_t RowVersion(int key) {
        // "exec" prints a header line, then the value.
        const std::string out = sim_->Exec("SELECT bRowversion FROM tKunde WHERE kKunde = " + std::to_string(key));
        return std::stoll(out.substr(out.find('\n') + 1));
    }

    StepResult Run(ScriptedServer& server, int32_t blockSize = 0, std::vector<RecordFailure>* failures = nullptr,
                   const std::function<void(StepOptions&)>& adjust = {}) {
        StepOptions options;
        options.Now = [this] { return now_; };
        options.SettingsStamp = "stamp";
        options.InstanceId = kInstance;
        options.Kind = ContactKind::Customer;
        options.BlockSize = blockSize;
        options.LogFileName = log_;
        options.OnRecordError = [failures](const RecordFailure& f) {
            if (failures) failures->push_back(f);
        };
        if (adjust) adjust(options);
        StepResult result;
        SyncContacts(options, server, *keyQuery_, *detailQuery_, watermark_, result);
        return result;
    }
    std::map<int32_t, int32_t> LogEntries() const {
        sync::TVynSyncLog log;
        log.LoadFromFile(log_);
        std::map<int32_t, int32_t> out;
        for (int i = 0; i < log.Count(); ++i) out[log.Item(i).Key] = log.Item(i).ItemID;
        return out;
    }

    static std::unique_ptr<testing::ErpSim> sim_;
    adrelon::testing::TempFolder temp_{"adrelon-step-test-"};
    std::string folder_, log_;
    int64_t watermark_ = 0;
    int64_t now_ = 1'000'000;
    static constexpr const char* kInstance = "0123456789ABCDEF0123456789ABCDEF";
    std::unique_ptr<erp::ErpConnection> connection_;
    std::unique_ptr<erp::ErpQuery> keyQuery_, detailQuery_;
};

std::unique_ptr<testing::ErpSim> SyncStepTest::sim_;

TEST_F(SyncStepTest, BlocksAdvanceTheWatermarkAndAQuietRunSendsNothing) {
    AddCustomers(1, 10);
    ScriptedServer server;
    for (int expected : {4, 4, 2}) {
        const StepResult r = Run(server, 4);
        EXPECT_EQ(r.Keys, expected);
        EXPECT_EQ(r.Created, expected);
    }
    EXPECT_EQ(watermark_, RowVersion(10));
    EXPECT_EQ(server.calls.size(), 10u);
    EXPECT_EQ(server.calls.front(), "New 1");
    EXPECT_EQ(server.calls.back(), "New 10");
    const auto entries = LogEntries();
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.at(1), 101);
    EXPECT_EQ(entries.at(10), 110);

    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(log_.c_str(), &before), 0);
    const StepResult quiet = Run(server, 4);
    EXPECT_EQ(quiet.Keys, 0);
    EXPECT_EQ(server.calls.size(), 10u);
    ASSERT_EQ(::stat(log_.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "a run with nothing to do rewrote the log";
    EXPECT_NE(::stat(sync::TVynSyncLog::JournalName(log_).c_str(), &after), 0);
}

TEST_F(SyncStepTest, OneChangedRowIsLockedReplacedAndUnlockedAndAGoneItemIsCreatedAnew) {
    AddCustomers(1, 3);
    ScriptedServer server;
    Run(server);
    server.calls.clear();
    sim_->Exec("UPDATE tKunde SET cWWW = 'www.neu.de' WHERE kKunde = 2;"
               "UPDATE tAdresse SET cTel = '1' WHERE kKunde = 3;"); // address rows alone change nothing
    StepResult r = Run(server);
    EXPECT_EQ(r.Updated, 1);
    EXPECT_EQ(server.calls, (std::vector<std::string>{"Lock 102", "Put 102", "Unlock 102"}));

    server.calls.clear();
    server.items.erase(103);
    sim_->Exec("UPDATE tKunde SET cWWW = 'x' WHERE kKunde = 3;");
    r = Run(server);
    EXPECT_EQ(r.Recreated, 1);
    EXPECT_EQ(server.calls, (std::vector<std::string>{"Lock 103", "New 3"}));
    EXPECT_EQ(LogEntries().at(3), 104);
}

TEST_F(SyncStepTest, PutErrorIsReportedAfterUnlockAndOtherLockErrorsPassTheRecord) {
    AddCustomers(1, 2);
    ScriptedServer server;
    Run(server);
    server.calls.clear();
    sim_->Exec("UPDATE tKunde SET cWWW = 'x';");
    server.fault = [](const std::string& call) {
        if (call == "Put 101") throw rpc::EVynRpcUserError("Field too long.", 55);
        if (call == "Unlock 101") throw rpc::EVynRpcUserError("Unlock failed too.", 56);
        if (call == "Lock 102") throw rpc::EVynRpcUserError("Locked by Anna.", 1002);
    };
    std::vector<RecordFailure> failures;
    const StepResult r = Run(server, 0, &failures);
    EXPECT_EQ(r.Failed, 2);
    EXPECT_EQ(server.calls, (std::vector<std::string>{"Lock 101", "Put 101", "Unlock 101", "Lock 102"}));
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].Key, 1);
    EXPECT_EQ(failures[0].Message, "Field too long.");
    EXPECT_EQ(failures[1].Message, "Locked by Anna.");
    EXPECT_EQ(watermark_, RowVersion(2)) << "records failing for their own reasons are passed";
}

TEST_F(SyncStepTest, ServerFailureEndsTheStepBeforeTheRecordAndTheNextRunCompletesWithoutDuplicates) {
    AddCustomers(1, 6);
    ScriptedServer server;
    int news = 0;
    server.fault = [&](const std::string& call) {
        if (call.rfind("New", 0) == 0 && ++news == 4) throw rpc::EVynRpcError("Connection lost.", 0);
    };
    EXPECT_THROW(Run(server, 0), rpc::EVynRpcError);
    EXPECT_EQ(watermark_, RowVersion(3));
    EXPECT_EQ(LogEntries().size(), 3u);

    server.fault = nullptr;
    const StepResult r = Run(server, 0);
    EXPECT_EQ(r.Keys, 3);
    EXPECT_EQ(r.Created, 3);
    std::map<int32_t, int> perKey;
    for (const auto& [id, key] : server.items) ++perKey[key];
    EXPECT_EQ(perKey.size(), 6u);
    for (const auto& [key, count] : perKey) EXPECT_EQ(count, 1) << key;
    EXPECT_EQ(watermark_, RowVersion(6));
}

TEST_F(SyncStepTest, PutFailingOnTheNetworkStillUnlocksAndKeepsTheRecordForTheNextRun) {
    AddCustomers(1, 2);
    ScriptedServer server;
    Run(server);
    const int64_t before = watermark_;
    sim_->Exec("UPDATE tKunde SET cWWW = 'x';");
    server.calls.clear();
    server.fault = [](const std::string& call) {
        if (call == "Put 101") throw rpc::EVynRpcError("Read timeout.", 0);
    };
    EXPECT_THROW(Run(server), rpc::EVynRpcError);
    EXPECT_EQ(server.calls, (std::vector<std::string>{"Lock 101", "Put 101", "Unlock 101"}));
    EXPECT_EQ(watermark_, before);
}

TEST_F(SyncStepTest, RecordsOfTheirOwnFaultArePassedAndOpenTransactionsAreWaitedFor) {
    AddCustomers(1, 1);
    AddCustomers(2, 2, 99);                                                  // its group row is missing
    sim_->Exec("INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (3, 1);"); // no address
    AddCustomers(4, 4);
    // A transaction still open holds the next row version: rows from there on are not read yet.
    const int64_t held = RowVersion(4) + 1;
    sim_->Exec("INSERT INTO erpsim_open_transaction VALUES (" + std::to_string(held) + ");");
    AddCustomers(5, 5);
    ScriptedServer server;
    std::vector<RecordFailure> failures;
    StepResult r = Run(server, 0, &failures);
    EXPECT_EQ(r.Keys, 4);
    EXPECT_EQ(r.Created, 2);
    EXPECT_EQ(r.Failed, 2);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].Message, "Cannot read customer id \"2\" from database.");
    EXPECT_EQ(failures[1].Message, "Cannot read address data for customer id \"3\" from database.");
    EXPECT_EQ(watermark_, RowVersion(4));

    sim_->Exec("DELETE FROM erpsim_open_transaction;");
    r = Run(server, 0, &failures);
    EXPECT_EQ(r.Keys, 1);
    EXPECT_EQ(server.calls.back(), "New 5");
}

TEST_F(SyncStepTest, DamagedLogStopsTheStepBeforeAnythingIsSent) {
    AddCustomers(1, 1);
    common::SaveStringToFile(log_, "0000000X:00000065:0000000000000000\r\n");
    ScriptedServer server;
    EXPECT_THROW(Run(server), common::AdrelonError);
    EXPECT_TRUE(server.calls.empty());
    EXPECT_EQ(watermark_, 0);
}

// The run body: captions in order, suppliers before customers, the watermarks reached stored
// in the settings file even when a step fails, nothing stored when the user information fails.
TEST_F(SyncStepTest, RunStoresTheWatermarksReachedAtItsEnd) {
    AddCustomers(1, 4);
    sim_->Exec("INSERT INTO tlieferant (kLieferant, cFirma) VALUES (1, 'L1');");
    const SettingsFile file(folder_ + "Adrelon.ini", folder_);
    AdrelonSettings settings;
    settings.Database = connection_->Settings();
    settings.Global.BlockSize = 0;
    file.Save(settings);

    ScriptedServer server;
    server.fault = [](const std::string& call) {
        if (call == "New 3") throw rpc::EVynRpcError("Connection lost.", 0);
    };
    SyncRun run(file.Load(), file, folder_);
    std::vector<std::string> captions;
    run.Hooks().SetCaption = [&](const std::string& caption) { captions.push_back(caption); };
    EXPECT_THROW(run.Run(server), rpc::EVynRpcError);
    EXPECT_EQ(captions, (std::vector<std::string>{"Benutzerinformationen aktualisieren...",
                                                  "Benutzerdefinierte Felder aktualisieren...",
                                                  "Lieferanten synchronisieren...", "Kunden synchronisieren..."}));
    EXPECT_EQ(server.calls, (std::vector<std::string>{"New 1", "New 1", "New 2", "New 3"}));
    const AdrelonSettings stored = file.Load();
    EXPECT_EQ(stored.Global.LastCustomerRowVersion, RowVersion(2));
    EXPECT_GT(stored.Global.LastSupplierRowVersion, RowVersion(4));
    EXPECT_EQ(run.Report().Suppliers.Created, 1);
    EXPECT_EQ(run.Report().Customers.Created, 2);

    // A run that cannot even read the user information stores nothing.
    class NoUser : public ScriptedServer {
        std::unique_ptr<api::userslib::TRpcUserInfo> GetUserInfo() override {
            throw rpc::EVynRpcError("Access denied.", 401);
        }
    } noUser;
    common::TVynIniFile watermark(file.FileName());
    watermark.WriteInt64("Global", "LastCustomerRowVersion", 1);
    watermark.UpdateFile();
    SyncRun failing(file.Load(), file, folder_);
    EXPECT_THROW(failing.Run(noUser), rpc::EVynRpcError);
    EXPECT_EQ(file.Load().Global.LastCustomerRowVersion, 1);
    EXPECT_TRUE(noUser.calls.empty());
}

// The key query of each kind, run on erpsim: the keys above the watermark and below the
// oldest open transaction's row version, in row-version order, at most a block when blocked.
// A record that failed waits on the retry list and is tried first by the next steps: at once
// after the first failure, then after a back-off, and at once again after a settings change.
TEST_F(SyncStepTest, FailedRecordsAreRetriedWithABackOffAndAllAfterASettingsChange) {
    AddCustomers(1, 3);
    ScriptedServer server;
    Run(server);
    sim_->Exec("UPDATE tKunde SET cWWW = 'www.neu.de' WHERE kKunde = 2;");
    server.fault = [](const std::string& call) {
        if (call == "Lock 102") throw rpc::EVynRpcUserError("Item 102 is locked by bert.", 1002);
    };
    const auto attempts = [&] { return std::count(server.calls.begin(), server.calls.end(), std::string("Lock 102")); };
    StepResult r = Run(server);
    EXPECT_EQ(r.Failed, 1);
    ASSERT_EQ(r.Waiting.size(), 1u);
    EXPECT_EQ(r.Waiting[0].Key, 2);
    EXPECT_EQ(r.Waiting[0].Message, "Item 102 is locked by bert.");
    EXPECT_EQ(attempts(), 1);
    Run(server); // the next run, at once
    EXPECT_EQ(attempts(), 2);
    now_ += 59;
    r = Run(server); // the back-off after the second failure is a minute
    EXPECT_EQ(attempts(), 2);
    EXPECT_EQ(r.Waiting.size(), 1u);
    now_ += 1;
    Run(server);
    EXPECT_EQ(attempts(), 3);
    Run(server, 0, nullptr, [](StepOptions& o) { o.SettingsStamp = "other"; });
    EXPECT_EQ(attempts(), 4);

    server.fault = {};
    server.calls.clear();
    r = Run(server, 0, nullptr, [](StepOptions& o) { o.SettingsStamp = "third"; });
    EXPECT_EQ(server.calls, (std::vector<std::string>{"Lock 102", "Put 102", "Unlock 102"}));
    EXPECT_EQ(r.Retried, 1);
    EXPECT_TRUE(r.Waiting.empty());
    EXPECT_TRUE(ReadRetryList(folder_, ContactKind::Customer).empty());
}

// A record that fails for good counts as failed once; a later run that tries it again counts
// it as still failing, beside the records failing for the first time in that run.
TEST_F(SyncStepTest, ARecordFailingAgainIsStillFailingNotANewFailure) {
    AddCustomers(1, 1);
    sim_->Exec("INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (2, 1);"); // no address, for good
    ScriptedServer server;
    std::vector<RecordFailure> failures;
    StepResult r = Run(server, 0, &failures);
    EXPECT_EQ((std::pair{r.Failed, r.StillFailing}), (std::pair{1, 0}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Key, 2);
    EXPECT_FALSE(failures[0].Repeated);

    sim_->Exec("INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (3, 1);");
    failures.clear();
    r = Run(server, 0, &failures);
    EXPECT_EQ(r.Retried, 1);
    EXPECT_EQ((std::pair{r.Failed, r.StillFailing}), (std::pair{1, 1}));
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ((std::pair{failures[0].Key, failures[0].Repeated}), (std::pair{2, true}));
    EXPECT_EQ((std::pair{failures[1].Key, failures[1].Repeated}), (std::pair{3, false}));
    ASSERT_EQ(r.Waiting.size(), 2u);
    EXPECT_EQ(r.Waiting[0].Message, "Cannot read address data for customer id \"2\" from database.");

    now_ += 3600; // both due again
    r = Run(server);
    EXPECT_EQ((std::pair{r.Failed, r.StillFailing}), (std::pair{0, 2}));
}

// A creation note without its mapping puts its record on the list; when the record then fails
// in the same run, that is its first failure.
TEST_F(SyncStepTest, ARecordListedByThisRunsCreationNoteFailsForTheFirstTime) {
    AddCustomers(1, 1);
    ScriptedServer server;
    Run(server);
    sim_->Exec("INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (2, 1);"); // no address
    {
        RetryList list(RetryListFileName(folder_, ContactKind::Customer));
        list.Load();
        list.NoteNew(2, 0);
    }
    std::vector<RecordFailure> reported;
    const StepResult r = Run(server, 0, &reported);
    EXPECT_EQ((std::pair{r.Failed, r.StillFailing}), (std::pair{1, 0}));
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].Problem, RecordProblem::PossibleDuplicate);
    EXPECT_EQ(reported[1].Problem, RecordProblem::Failed);
    EXPECT_FALSE(reported[1].Repeated);
}

// Over RPCP (text in Windows-1252) a record whose text the wire cannot carry is named with its
// fields when it is sent, and stored all the same; over the other protocols nothing is said.
TEST_F(SyncStepTest, TextBeyondWindows1252IsNamedWhenTheRecordIsSentOverRpcp) {
    sim_->Exec("INSERT INTO tKunde (kKunde, kKundenGruppe, cKundenNr) VALUES (1, 1, 'K1');"
               "INSERT INTO tAdresse (kAdresse, kKunde, cVorname, cName, nTyp) VALUES (1, 1, 'Antonín', 'Dvořák', 1);"
               "INSERT INTO tKunde (kKunde, kKundenGruppe, cKundenNr) VALUES (2, 1, 'K2');"
               "INSERT INTO tAdresse (kAdresse, kKunde, cName, nTyp) VALUES (2, 2, 'Müller 5 €', 1);");
    for (const bool rpcp : {true, false}) {
        SCOPED_TRACE(rpcp ? "RPCP" : "XML-RPC or JSON-RPC");
        log_ = folder_ + (rpcp ? "Rpcp.log" : "Http.log"); // a first run of its own
        watermark_ = 0;
        ScriptedServer server;
        const auto win1252 = [rpcp](StepOptions& o) { o.Win1252Text = rpcp; };
        std::vector<RecordFailure> notes;
        StepResult r = Run(server, 0, &notes, win1252);
        EXPECT_EQ(r.Created, 2) << "stored all the same";
        EXPECT_EQ(r.Failed, 0);
        EXPECT_TRUE(r.Waiting.empty());
        if (rpcp) {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0].Problem, RecordProblem::TextLost);
            EXPECT_EQ(notes[0].Key, 1);
            EXPECT_EQ(notes[0].Message, "Customer 1 was stored, but RPCP carries only Windows-1252: characters "
                                        "beyond it arrived as \"?\" in Properties.Contact.Lastname.");
            ASSERT_EQ(r.TextLost.size(), 1u);
            EXPECT_EQ(r.TextLost[0].Message, notes[0].Message);
        } else {
            EXPECT_TRUE(notes.empty());
            EXPECT_TRUE(r.TextLost.empty());
        }

        notes.clear();
        r = Run(server, 0, &notes, win1252); // nothing changed, nothing sent
        EXPECT_TRUE(notes.empty());
        sim_->Exec("UPDATE tKunde SET cWWW = 'www.dvorak.cz' WHERE kKunde = 1;");
        r = Run(server, 0, &notes, [rpcp](StepOptions& o) {
            o.Win1252Text = rpcp;
            o.Texts.CustomerName = "Kunde";
            o.Texts.TextLost = "%s %d: verloren in %s";
        });
        EXPECT_EQ(r.Updated, 1);
        EXPECT_EQ(notes.size(), rpcp ? 1u : 0u) << "sent again, named again";
        if (rpcp && !notes.empty()) EXPECT_EQ(notes[0].Message, "Kunde 1: verloren in Properties.Contact.Lastname");
    }
}

// A lock note left by a run that ended between Lock and Unlock: the next step unlocks the item
// as that run's session, then stores the record; a refused unlock keeps it waiting.
TEST_F(SyncStepTest, ItemsAnEndedRunLeftLockedAreUnlockedAsItsSession) {
    AddCustomers(1, 2);
    ScriptedServer server;
    Run(server);
    const std::string old = "FEDCBA9876543210FEDCBA9876543210";
    {
        RetryList list(RetryListFileName(folder_, ContactKind::Customer));
        list.Load();
        list.NoteLock(1, 101, old);
        list.NoteLock(2, 102, old);
    }
    std::vector<std::string> sessions;
    const auto open = [&](const std::string& instance) -> std::unique_ptr<ContactServer> {
        auto session = std::make_unique<ScriptedServer>();
        session->items = server.items;
        session->fault = [&sessions, instance](const std::string& call) {
            sessions.push_back(instance + " " + call);
            if (call == "Unlock 102") throw rpc::EVynRpcUserError("Item 102 is locked by bert.", 1002);
        };
        return session;
    };
    server.calls.clear();
    std::vector<RecordFailure> failures;
    StepResult r = Run(server, 0, &failures, [&](StepOptions& o) { o.OpenSession = open; });
    EXPECT_EQ(sessions, (std::vector<std::string>{old + " Unlock 101", old + " Unlock 102"}));
    EXPECT_EQ(r.Unlocked, 1);
    EXPECT_EQ(server.calls, (std::vector<std::string>{"Lock 101", "Put 101", "Unlock 101"}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Key, 2);
    EXPECT_EQ(failures[0].Message, "Item 102 is still locked by an earlier run that ended abnormally.");
    EXPECT_FALSE(failures[0].Repeated);
    EXPECT_EQ((std::pair{r.Failed, r.StillFailing}), (std::pair{1, 0}));
    ASSERT_EQ(r.Waiting.size(), 1u);
    EXPECT_EQ(r.Waiting[0].Key, 2);

    // Still refused: the record still fails.
    failures.clear();
    r = Run(server, 0, &failures, [&](StepOptions& o) { o.OpenSession = open; });
    EXPECT_EQ((std::pair{r.Failed, r.StillFailing}), (std::pair{0, 1}));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].Repeated);

    // The next run tries the note again; now it succeeds.
    sessions.clear();
    server.calls.clear();
    r = Run(server, 0, nullptr, [&](StepOptions& o) {
        o.OpenSession = [&](const std::string& instance) -> std::unique_ptr<ContactServer> {
            auto session = std::make_unique<ScriptedServer>();
            session->fault = [&sessions, instance](const std::string& call) {
                sessions.push_back(instance + " " + call);
            };
            return session;
        };
    });
    EXPECT_EQ(sessions, (std::vector<std::string>{old + " Unlock 102"}));
    EXPECT_EQ(server.calls, (std::vector<std::string>{"Lock 102", "Put 102", "Unlock 102"}));
    EXPECT_TRUE(r.Waiting.empty());
    RetryList list(RetryListFileName(folder_, ContactKind::Customer));
    list.Load();
    EXPECT_TRUE(list.Locks().empty());
}

// Every Lock is noted before it is sent; a Lock whose answer is lost keeps its note, so the
// next run unlocks it as this session.
TEST_F(SyncStepTest, ALockWithoutAnAnswerKeepsItsNote) {
    AddCustomers(1, 1);
    ScriptedServer server;
    Run(server);
    sim_->Exec("UPDATE tKunde SET cWWW = 'www.neu.de' WHERE kKunde = 1;");
    server.fault = [](const std::string& call) {
        if (call == "Unlock 101") throw rpc::EVynRpcError("Timeout.", 0);
    };
    EXPECT_THROW(Run(server), rpc::EVynRpcError);
    RetryList list(RetryListFileName(folder_, ContactKind::Customer));
    list.Load();
    ASSERT_EQ(list.Locks().size(), 1u);
    EXPECT_EQ(list.Locks()[0].ItemID, 101);
    EXPECT_EQ(list.Locks()[0].InstanceId, kInstance);

    // A later run of the same program instance holds that session itself: it unlocks first.
    server.fault = {};
    server.calls.clear();
    Run(server);
    EXPECT_EQ(server.calls, (std::vector<std::string>{"Unlock 101", "Lock 101", "Put 101", "Unlock 101"}));
    list.Load();
    EXPECT_TRUE(list.Locks().empty());
}

// The answer to a New lost after the server made the item: the record waits (it could be lost
// otherwise), the run names it, the run that stores it names it again, then nothing more.
TEST_F(SyncStepTest, ALostAnswerToNewNamesThePossibleDuplicate) {
    AddCustomers(1, 3);
    ScriptedServer server;
    server.lostAnswer = [](const std::string& call) { return call == "New 2"; };
    StepResult r;
    try {
        Run(server);
        ADD_FAILURE() << "the step went on after a lost answer";
    } catch (const rpc::EVynRpcError&) {
    }
    // The step ended early; its result was filled as it went.
    std::vector<RecordFailure> failures;
    server.lostAnswer = {};
    r = Run(server, 0, &failures);
    ASSERT_EQ(r.PossibleDuplicates.size(), 1u);
    EXPECT_EQ(r.PossibleDuplicates[0].Key, 2);
    EXPECT_EQ(r.PossibleDuplicates[0].Message,
              "Customer 2 may now exist twice on the server: the answer to its creation was lost.");
    EXPECT_EQ(r.Created, 2);
    r = Run(server);
    EXPECT_TRUE(r.PossibleDuplicates.empty());
    EXPECT_EQ(LogEntries().size(), 3u);
}

// A creation note without its mapping (a run killed between New and its answer) is named by
// the next run, once, in the program's texts; the record is created again.
TEST_F(SyncStepTest, ACreationNoteWithoutItsMappingIsNamedOnce) {
    AddCustomers(1, 2);
    ScriptedServer server;
    Run(server);
    sim_->Exec("INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (3, 1);"
               "INSERT INTO tAdresse (kAdresse, kKunde, cName, nTyp) VALUES (3, 3, 'Drei', 1);");
    {
        RetryList list(RetryListFileName(folder_, ContactKind::Customer));
        list.Load();
        list.NoteNew(3, 0);
        list.NoteNew(1, 0); // settled: its mapping followed
    }
    std::vector<RecordFailure> notes;
    StepResult r = Run(server, 0, &notes, [](StepOptions& o) {
        o.Texts.CustomerName = "Kunde";
        o.Texts.InterruptedNew = "%s %d ist jetzt möglicherweise doppelt: %s";
    });
    ASSERT_EQ(r.PossibleDuplicates.size(), 1u);
    EXPECT_EQ(r.PossibleDuplicates[0].Message, "Kunde 3 ist jetzt möglicherweise doppelt: %s");
    EXPECT_EQ(LogEntries().count(3), 1u);
    r = Run(server);
    EXPECT_TRUE(r.PossibleDuplicates.empty());
}

// Lock answered with user error 1000 and the New after it failing: the old mapping stays until
// a new one replaces it, so the record is never forgotten.
TEST_F(SyncStepTest, AFailedRecreationKeepsTheOldMapping) {
    AddCustomers(1, 1);
    ScriptedServer server;
    Run(server);
    server.items.clear();
    sim_->Exec("UPDATE tKunde SET cWWW = 'x' WHERE kKunde = 1;");
    server.fault = [](const std::string& call) {
        if (call == "New 1") throw rpc::EVynRpcError("Connection refused.", 0);
    };
    EXPECT_THROW(Run(server), rpc::EVynRpcError);
    EXPECT_EQ(LogEntries().at(1), 101);
    server.fault = {};
    const StepResult r = Run(server);
    EXPECT_EQ(r.Recreated, 1);
    EXPECT_EQ(LogEntries().at(1), 102);
}

// A record on the retry list whose row is gone leaves the list with one note; a customer
// whose group row is missing is not gone and waits.
TEST_F(SyncStepTest, ARecordGoneFromTheErpLeavesTheListOnce) {
    AddCustomers(1, 2);
    sim_->Exec("UPDATE tKunde SET kKundenGruppe = 77 WHERE kKunde IN (1, 2);");
    ScriptedServer server;
    StepResult r = Run(server);
    EXPECT_EQ(r.Waiting.size(), 2u);
    sim_->Exec("DELETE FROM tKunde WHERE kKunde = 1;");
    std::vector<RecordFailure> notes;
    r = Run(server, 0, &notes);
    ASSERT_EQ(r.Gone.size(), 1u);
    EXPECT_EQ(r.Gone[0].Key, 1);
    EXPECT_EQ(r.Gone[0].Problem, RecordProblem::NoLongerInErp);
    EXPECT_EQ(r.Gone[0].Message, "Customer 1 is no longer in the ERP database; it is not tried again.");
    ASSERT_EQ(r.Waiting.size(), 1u);
    EXPECT_EQ(r.Waiting[0].Key, 2);
    now_ += 100000;
    r = Run(server);
    EXPECT_TRUE(r.Gone.empty());
    sim_->Exec("INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (77, 'Neu');");
    now_ += 100000;
    r = Run(server);
    EXPECT_EQ(r.Created, 1);
    EXPECT_TRUE(r.Waiting.empty());
}

// -- Records sent over several sessions at once ------------------------------------------------

// What happened, as calls end on the lanes; waits for an event with a bound so that a broken
// step fails the test instead of hanging it.
class Events {
public:
    void Note(const std::string& event) {
        {
            std::lock_guard guard(mutex_);
            happened_.insert(event);
        }
        changed_.notify_all();
    }
    bool Happened(const std::string& event) {
        std::lock_guard guard(mutex_);
        return happened_.count(event) > 0;
    }
    bool Await(const std::string& event) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return happened_.count(event) > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> happened_;
};

// One server store shared by sessions of the same login; each session logs its own calls.
// before may hold or fail a call before it takes effect; every call is noted as "start <call>"
// when it comes in and as "done <call>" when it took effect.
struct SharedStore {
    std::mutex mutex;
    std::map<int32_t, int32_t> items; // item ID -> ERP key
    std::set<int32_t> locked;
    int32_t nextId = 101;
    int running = 0, mostRunning = 0; // calls in progress at once
    std::function<void(const std::string&)> before;
    Events events;
};

class Session : public ContactServer {
public:
    explicit Session(SharedStore& store) : store_(store) {}
    std::vector<std::string> calls; // read once the step has ended

    std::unique_ptr<api::userslib::TRpcUserInfo> GetUserInfo() override {
        return std::make_unique<api::userslib::TRpcUserInfo>();
    }
    std::unique_ptr<api::userfieldslib::TRpcUserFieldList> GetUserFields() override {
        return std::make_unique<api::userfieldslib::TRpcUserFieldList>();
    }
    int32_t NewUserField(api::userfieldslib::TRpcUserField&) override { return 1; }
    int32_t NewItem(TRpcDetailedItem& item, bool) override {
        return Call("New " + std::to_string(KeyOf(item)), [&] {
            store_.items[store_.nextId] = KeyOf(item);
            return store_.nextId++;
        });
    }
    void LockItem(int32_t id) override {
        Call("Lock " + std::to_string(id), [&] {
            EXPECT_TRUE(store_.locked.insert(id).second) << "item " << id << " locked twice";
            return 0;
        });
    }
    void PutItem(TRpcDetailedItem& item) override {
        Call("Put " + std::to_string(item.ID), [&] {
            EXPECT_TRUE(store_.locked.count(item.ID)) << "Put " << item.ID << " without its lock";
            return 0;
        });
    }
    void UnlockItem(int32_t id) override {
        Call("Unlock " + std::to_string(id), [&] {
            store_.locked.erase(id);
            return 0;
        });
    }

private:
    template <typename Effect> int32_t Call(const std::string& call, const Effect& effect) {
        calls.push_back(call);
        {
            std::lock_guard guard(store_.mutex);
            store_.mostRunning = std::max(store_.mostRunning, ++store_.running);
        }
        struct Leave {
            SharedStore& store;
            ~Leave() {
                std::lock_guard guard(store.mutex);
                --store.running;
            }
        } leave{store_};
        store_.events.Note("start " + call);
        if (store_.before) store_.before(call);
        int32_t result = 0;
        {
            std::lock_guard guard(store_.mutex);
            result = effect();
        }
        store_.events.Note("done " + call);
        return result;
    }

    SharedStore& store_;
};

class ParallelStepTest : public SyncStepTest {
protected:
    // A step over count sessions of one store.
    StepResult RunOn(int count, std::vector<RecordFailure>* failures = nullptr, std::function<bool()> cancelled = {}) {
        sessions_.clear();
        for (int i = 0; i < count; ++i) sessions_.push_back(std::make_unique<Session>(store_));
        StepOptions options;
        options.Now = [this] { return now_; };
        options.SettingsStamp = "stamp";
        options.InstanceId = kInstance;
        options.LogFileName = log_;
        options.Cancelled = std::move(cancelled);
        options.OnRecordError = [this, failures](const RecordFailure& f) {
            if (failures) failures->push_back(f);
            store_.events.Note("reported " + std::to_string(f.Key));
        };
        for (int i = 1; i < count; ++i) options.MoreServers.push_back(sessions_[static_cast<size_t>(i)].get());
        StepResult result;
        SyncContacts(options, *sessions_[0], *keyQuery_, *detailQuery_, watermark_, result);
        return result;
    }
    std::set<std::string> AllCalls() const {
        std::set<std::string> all;
        for (const auto& s : sessions_) all.insert(s->calls.begin(), s->calls.end());
        return all;
    }
    std::set<int32_t> LoggedKeys() const {
        std::set<int32_t> keys;
        for (const auto& [key, item] : LogEntries()) keys.insert(key);
        return keys;
    }
    // Every key stored once.
    void ExpectEachStoredOnce(int first, int last) {
        std::map<int32_t, int> perKey;
        for (const auto& [id, key] : store_.items) ++perKey[key];
        for (int key = first; key <= last; ++key) EXPECT_EQ(perKey[key], 1) << "customer " << key;
        EXPECT_TRUE(store_.locked.empty());
    }

    SharedStore store_;
    std::vector<std::unique_ptr<Session>> sessions_;
};

// Later records finish first and a record fails for its own reason in the middle: the step
// goes through and the watermark reaches the end of the block.
TEST_F(ParallelStepTest, RecordsFinishingOutOfOrderAndARecordFailureStillPassTheBlock) {
    AddCustomers(1, 6);
    store_.before = [&](const std::string& call) {
        if (call == "New 2") throw rpc::EVynRpcUserError("Refused.", 55);
        if (call == "New 1") {
            EXPECT_TRUE(store_.events.Await("done New 6"));
        }
    };
    std::vector<RecordFailure> failures;
    const StepResult r = RunOn(3, &failures);
    EXPECT_EQ(r.Created, 5);
    EXPECT_EQ(r.Failed, 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Key, 2);
    EXPECT_EQ(watermark_, RowVersion(6));
    EXPECT_EQ(LoggedKeys(), (std::set<int32_t>{1, 3, 4, 5, 6}));
    ASSERT_EQ(r.Waiting.size(), 1u);
    EXPECT_EQ(r.Waiting[0].Key, 2);
}

// A server failure while earlier and later records are still on their way: those finish,
// nothing new starts, the step fails with that error and the watermark stays before the
// first record not done (after 1, which finished last). The next run completes the block
// without creating anything twice.
TEST_F(ParallelStepTest, AServerFailureLetsTheRecordsInFlightFinishAndStartsNothingNew) {
    AddCustomers(1, 6);
    store_.before = [&](const std::string& call) {
        if (call == "New 2") {
            EXPECT_TRUE(store_.events.Await("start New 1"));
            EXPECT_TRUE(store_.events.Await("start New 3"));
            throw rpc::EVynRpcError("Connection lost.", 0);
        }
        if (call == "New 3") {
            EXPECT_TRUE(store_.events.Await("reported 2"));
        }
        if (call == "New 1") {
            EXPECT_TRUE(store_.events.Await("reported 2"));
            EXPECT_TRUE(store_.events.Await("done New 3"));
        }
    };
    EXPECT_THROW(RunOn(3), rpc::EVynRpcError);
    EXPECT_EQ(AllCalls(), (std::set<std::string>{"New 1", "New 2", "New 3"}));
    EXPECT_EQ(watermark_, RowVersion(1));
    EXPECT_EQ(LoggedKeys(), (std::set<int32_t>{1, 3}));

    store_.before = nullptr;
    std::vector<RecordFailure> notes;
    const StepResult r = RunOn(3, &notes);
    EXPECT_EQ(r.Keys, 5);
    EXPECT_EQ(r.Created, 4);
    EXPECT_EQ(r.Updated, 1);
    EXPECT_EQ(watermark_, RowVersion(6));
    ExpectEachStoredOnce(1, 6);
    ASSERT_EQ(r.PossibleDuplicates.size(), 1u) << "the lost New is named when the record is stored";
    EXPECT_EQ(r.PossibleDuplicates[0].Key, 2);
}

// Cancelled while records are on their way: they finish, nothing new starts, and the
// watermark passes exactly the records done.
TEST_F(ParallelStepTest, CancellingFinishesTheRecordsInFlightAndStartsNothingNew) {
    AddCustomers(1, 6);
    store_.before = [&](const std::string& call) {
        if (call == "New 1") {
            EXPECT_TRUE(store_.events.Await("done New 3"));
        }
    };
    const StepResult r = RunOn(2, nullptr, [&] { return store_.events.Happened("done New 3"); });
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(AllCalls(), (std::set<std::string>{"New 1", "New 2", "New 3"}));
    EXPECT_EQ(r.Created, 3);
    EXPECT_EQ(watermark_, RowVersion(3));
    EXPECT_EQ(LoggedKeys(), (std::set<int32_t>{1, 2, 3}));
}

// Changed records over three sessions: three are under way at once, each record is locked,
// replaced and unlocked on one session, and no lock is left.
TEST_F(ParallelStepTest, EachRecordIsLockedReplacedAndUnlockedOnOneSession) {
    AddCustomers(1, 9);
    RunOn(1);
    sim_->Exec("UPDATE tKunde SET cWWW = 'www.neu.de';");
    std::atomic<int> locks{0};
    store_.before = [&](const std::string& call) {
        if (call.rfind("Lock", 0) == 0 && ++locks <= 3) {
            store_.events.Note("lock " + std::to_string(locks.load()));
            EXPECT_TRUE(store_.events.Await("lock 3")) << "the first three records were not sent at once";
        }
    };
    const StepResult r = RunOn(3);
    EXPECT_EQ(r.Updated, 9);
    EXPECT_EQ(store_.mostRunning, 3);
    EXPECT_EQ(watermark_, RowVersion(9));
    size_t total = 0;
    for (const auto& session : sessions_) {
        const std::vector<std::string>& calls = session->calls;
        ASSERT_EQ(calls.size() % 3, 0u);
        for (size_t i = 0; i < calls.size(); i += 3) {
            const std::string id = calls[i].substr(5);
            EXPECT_EQ(calls[i], "Lock " + id);
            EXPECT_EQ(calls[i + 1], "Put " + id);
            EXPECT_EQ(calls[i + 2], "Unlock " + id);
        }
        total += calls.size();
    }
    EXPECT_EQ(total, 27u);
    ExpectEachStoredOnce(1, 9);
    RetryList list(RetryListFileName(folder_, ContactKind::Customer));
    list.Load();
    EXPECT_TRUE(list.Locks().empty());
}

// Each New finds its record's creation note in the kind's journal, and a created contact costs
// one journal line: its mapping, carrying the creation note of the next record its session
// takes. Only the first record of each session has a note line of its own.
TEST_F(ParallelStepTest, EachCreatedContactCostsOneJournalLine) {
    AddCustomers(1, 16);
    const std::string journal = TVynSyncLog::JournalName(log_);
    const std::thread::id stepThread = std::this_thread::get_id();
    int asked = 0; // by the step's thread, twice for each record: before reading it, before queueing it
    std::atomic<int> started{0};
    store_.before = [&](const std::string& call) {
        if (call.rfind("New ", 0) != 0) return;
        const int key = std::stoi(call.substr(4));
        if (++started <= 2) EXPECT_TRUE(store_.events.Await("all asked")) << "the records were not all sent";
        RetryList notes(RetryListFileName(folder_, ContactKind::Customer));
        notes.Load(false, journal);
        const auto& news = notes.News();
        EXPECT_TRUE(std::any_of(news.begin(), news.end(), [&](const NewNote& n) { return n.Key == key; }))
            << "no creation note before New " << key;
        const std::string text = common::LoadFileToString(journal);
        const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        // The settings stamp, a note line for each session's first record, one line per earlier
        // New, and one per session for a record it found not yet queued.
        EXPECT_LE(lines, 1 + 2 + started.load() + 2) << "at New " << key << ":\n" << text;
    };
    const StepResult r = RunOn(2, nullptr, [&] {
        if (std::this_thread::get_id() == stepThread && ++asked == 32) store_.events.Note("all asked");
        return false;
    });
    EXPECT_EQ(r.Created, 16);
    ExpectEachStoredOnce(1, 16);
    EXPECT_EQ(LoggedKeys().size(), 16u);
    RetryList list(RetryListFileName(folder_, ContactKind::Customer));
    list.Load();
    EXPECT_TRUE(list.News().empty());
    struct stat st {};
    EXPECT_NE(::stat(journal.c_str(), &st), 0) << "the journal is left";
}

struct KeyQueryCase {
    ContactKind kind;
    bool blocked;
    std::vector<int32_t> keys; // expected, in order
};

void PrintTo(const KeyQueryCase& c, std::ostream* os) {
    *os << (c.kind == ContactKind::Customer ? "customers" : "suppliers") << (c.blocked ? ", blocked" : "");
}

class KeyQueryTest : public SyncStepTest, public ::testing::WithParamInterface<KeyQueryCase> {
protected:
    static std::string Table(ContactKind kind) { return kind == ContactKind::Customer ? "tKunde" : "tlieferant"; }
    static std::string KeyColumn(ContactKind kind) { return kind == ContactKind::Customer ? "kKunde" : "kLieferant"; }
    static void AddRow(ContactKind kind, int32_t key) {
        const std::string k = std::to_string(key);
        sim_->Exec(kind == ContactKind::Customer
                       ? "INSERT INTO tKunde (kKunde, kKundenGruppe, cKundenNr) VALUES (" + k + ", 1, 'K" + k + "');"
                       : "INSERT INTO tlieferant (kLieferant, cFirma) VALUES (" + k + ", 'L" + k + "');");
    }
    static int64_t RowVersionOf(ContactKind kind, int32_t key) {
        const std::string out = sim_->Exec("SELECT bRowversion FROM " + Table(kind) + " WHERE " + KeyColumn(kind) +
                                           " = " + std::to_string(key));
        return std::stoll(out.substr(out.find('\n') + 1));
    }
};

TEST_P(KeyQueryTest, ReadsTheKeysAboveTheWatermarkBelowTheOldestOpenTransaction) {
    const KeyQueryCase& c = GetParam();
    // Row versions in the order 30, 20, 10, 40 (not the keys' order); an open transaction holds
    // the next one, so 50 comes after it.
    for (const int32_t key : {30, 20, 10, 40}) AddRow(c.kind, key);
    sim_->Exec("INSERT INTO erpsim_open_transaction VALUES (" + std::to_string(RowVersionOf(c.kind, 40) + 1) + ");");
    AddRow(c.kind, 50);

    keyQuery_->SetSQL(KeyQuerySql(c.kind, c.blocked));
    keyQuery_->SetParamInt64("LastRowversion", RowVersionOf(c.kind, 30));
    if (c.blocked) keyQuery_->SetParamInt32("RowCount", 2);
    keyQuery_->Execute();
    std::vector<int32_t> keys;
    for (keyQuery_->First(); !keyQuery_->Eof(); keyQuery_->Next()) {
        keys.push_back(keyQuery_->Fields(0).AsInteger());
        EXPECT_EQ(erp::RowversionToInt64(keyQuery_->Fields(1).AsBytes()), RowVersionOf(c.kind, keys.back()));
    }
    EXPECT_EQ(keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeyQueryTest,
                         ::testing::Values(KeyQueryCase{ContactKind::Customer, false, {20, 10, 40}},
                                           KeyQueryCase{ContactKind::Customer, true, {20, 10}},
                                           KeyQueryCase{ContactKind::Supplier, false, {20, 10, 40}},
                                           KeyQueryCase{ContactKind::Supplier, true, {20, 10}}),
                         [](const ::testing::TestParamInfo<KeyQueryCase>& p) {
                             return std::string(p.param.kind == ContactKind::Customer ? "Customers" : "Suppliers") +
                                    (p.param.blocked ? "InBlocks" : "AllAtOnce");
                         });

} // namespace
} // namespace adrelon::sync
