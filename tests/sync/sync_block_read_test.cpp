// Set-based block reads against the single-record reads they replace: every contact of a
// varied erpsim fixture is built both ways and compared field by field, and so is every
// record that cannot be read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "rpc/vyn_rpcitem.h"
#include "sync/contact_mapping.h"
#include "sync/contact_sync.h"
#include "sync/erp/erp_block_reader.h"
#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "tests/support/erpsim.h"

namespace adrelon::sync {
namespace {

using namespace api::itemslib;

// A contact or the message that kept it from being built.
using Outcome = std::variant<std::unique_ptr<TRpcDetailedItem>, std::string>;

// The statements one record at a time, as the single-record path sends them.
std::vector<ErpRow> RowsOf(erp::ErpQuery& query, const std::string& sql, int32_t key) {
    // The same query object serves every statement, so each statement's rows are copied out with
    // AllRows before the caller sets the next one; the key is bound to the :ID parameter every
    // statement below uses.
    query.SetSQL(sql);
    query.SetParamInt32("ID", key);
    query.Execute();
    return ErpRow::AllRows(query);
}

// Builds the expected outcome with one statement per table for a single key. A RecordError thrown
// while mapping becomes its message, so a record that maps on one path and fails on the other
// shows up as differing variant alternatives.
Outcome PerRecord(erp::ErpQuery& query, ContactKind kind, int32_t key, const ContactContext& context) {
    try {
        if (kind == ContactKind::Customer) {
            CustomerRows rows;
            std::vector<ErpRow> own =
                RowsOf(query,
                       "SELECT * FROM \"dbo\".\"tKunde\" JOIN \"dbo\".\"tKundenGruppe\" ON "
                       "\"dbo\".\"tKunde\".\"kKundenGruppe\" = \"dbo\".\"tKundenGruppe\".\"kKundenGruppe\" "
                       "WHERE kKunde=:ID;",
                       key);
            // The inner JOIN returns no row for a customer whose group row is missing, so such a
            // customer turns into this message just like an absent key; the text must match the
            // one FromBlock builds, since both outcomes are compared as strings.
            if (own.size() != 1) return "Cannot read customer id \"" + std::to_string(key) + "\" from database.";
            rows.Customer = std::move(own.front());
            // Each child table is ordered by its own key, so the lists keep key order even where
            // the fixture inserted 900001 before 900000; the block reader must hand them over in
            // the same order or the mapped links and user fields differ.
            rows.Addresses =
                RowsOf(query, "SELECT * FROM \"dbo\".\"tAdresse\" WHERE kKunde=:ID ORDER BY kAdresse;", key);
            rows.ContactPersons = RowsOf(
                query, "SELECT * FROM \"dbo\".\"tansprechpartner\" WHERE kKunde=:ID ORDER BY kAnsprechpartner;", key);
            rows.BankAccounts =
                RowsOf(query, "SELECT * FROM \"dbo\".\"tkontodaten\" WHERE kKunde=:ID ORDER BY kKontoDaten;", key);
            return MapCustomer(rows, context);
        }
        // A supplier has no group join and no address table, so only three statements run,
        // matching the three per block counted for suppliers.
        SupplierRows rows;
        std::vector<ErpRow> own = RowsOf(query, "SELECT * FROM \"dbo\".\"tlieferant\" WHERE kLieferant=:ID;", key);
        if (own.size() != 1) return "Cannot read supplier id \"" + std::to_string(key) + "\" from database.";
        rows.Supplier = std::move(own.front());
        rows.ContactPersons = RowsOf(
            query, "SELECT * FROM \"dbo\".\"tansprechpartner\" WHERE kLieferant=:ID ORDER BY kAnsprechpartner;", key);
        rows.BankAccounts =
            RowsOf(query, "SELECT * FROM \"dbo\".\"tkontodaten\" WHERE kLieferant=:ID ORDER BY kKontoDaten;", key);
        return MapSupplier(rows, context);
    } catch (const RecordError& e) {
        return std::string(e.what());
    }
}

// Maps the rows the reader already holds for the key; the caller must Fetch the covering block
// first. A null pointer means that block had no row for the key and yields the same text PerRecord
// gives.
Outcome FromBlock(const erp::ErpBlockReader& reader, ContactKind kind, int32_t key, const ContactContext& context) {
    try {
        if (kind == ContactKind::Customer) {
            const CustomerRows* rows = reader.Customer(key);
            if (!rows) return "Cannot read customer id \"" + std::to_string(key) + "\" from database.";
            return MapCustomer(*rows, context);
        }
        const SupplierRows* rows = reader.Supplier(key);
        if (!rows) return "Cannot read supplier id \"" + std::to_string(key) + "\" from database.";
        return MapSupplier(*rows, context);
    } catch (const RecordError& e) {
        return std::string(e.what());
    }
}

// Paths of the fields whose values differ ("Properties.Contact.ComLinks[2].Text").
void Differences(const rpc::TVynRpcItem& a, const rpc::TVynRpcItem& b, const std::string& path,
                 std::vector<std::string>& out) {
    // Items are only comparable when they share one class object, compared by address; a mismatch
    // is reported once and nothing below it is walked.
    if (&a.RpcClass() != &b.RpcClass()) {
        out.push_back(path + " (class)");
        return;
    }
    // Both items share the class, so b is cast to the array type too. Differing counts stop the
    // walk at this path; equal counts compare element by element with the index appended.
    if (const auto* arrayA = dynamic_cast<const rpc::TVynRpcStructArray*>(&a)) {
        const auto& arrayB = static_cast<const rpc::TVynRpcStructArray&>(b);
        if (arrayA->Count() != arrayB.Count()) {
            out.push_back(path + " (count " + std::to_string(arrayA->Count()) + " against " +
                          std::to_string(arrayB.Count()) + ")");
            return;
        }
        for (int i = 0; i < arrayA->Count(); ++i)
            Differences(arrayA->Items(i), arrayB.Items(i), path + "[" + std::to_string(i) + "]", out);
        return;
    }
    // An item without fields has nothing to descend into, so an unequal one is reported by its own
    // path.
    if (!a.Equals(b) && a.Fields().empty()) out.push_back(path);
    for (const rpc::RpcField& f : a.Fields()) {
        const std::string at = path.empty() ? f.name : path + "." + f.name;
        if (f.IsObject()) {
            const rpc::TVynRpcItem* objectA = a.GetObject(f);
            const rpc::TVynRpcItem* objectB = b.GetObject(f);
            // Two absent objects count as equal; exactly one absent is reported as missing instead
            // of followed.
            if (!objectA || !objectB) {
                if (objectA != objectB) out.push_back(at + " (missing)");
            } else {
                Differences(*objectA, *objectB, at, out);
            }
            continue;
        }
        // Scalars are compared by kind: Double and DateTime through GetFloat, String and Binary
        // through GetText, every other kind through GetOrdinal.
        bool same = true;
        switch (f.kind) {
        case rpc::RpcKind::Double:
        case rpc::RpcKind::DateTime: same = a.GetFloat(f) == b.GetFloat(f); break;
        case rpc::RpcKind::String:
        case rpc::RpcKind::Binary: same = a.GetText(f) == b.GetText(f); break;
        default: same = a.GetOrdinal(f) == b.GetOrdinal(f); break;
        }
        if (!same) out.push_back(at);
    }
}

class BlockReadTest : public ::testing::Test {
protected:
    // One simulator and its data serve every test of the suite; Generate is asked for 420
    // customers and 150 suppliers, the counts the key check below expects.
    static void SetUpTestSuite() {
        sim_ = std::make_unique<testing::ErpSim>();
        // The demo data cycles through the cases (several and no addresses, missing group,
        // blanks and line breaks, bank rows, both, one or no telephone number, ...).
        sim_->Generate(420, 150, 7);
        // Row-version order no longer follows key order, and a block sees keys of both ends.
        sim_->Exec("UPDATE tKunde SET cWWW = cWWW WHERE kKunde % 5 = 0;"
                   "UPDATE tlieferant SET cWWW = cWWW WHERE kLieferant % 3 = 0;"
                   "INSERT INTO tkontodaten (kKontoDaten, kKunde, cIBAN, cBIC) VALUES "
                   "(900001, 9, ' DE12 3456 ', 'X'), (900000, 9, 'DE99', ''), (900002, 7, '', '');"
                   "INSERT INTO tansprechpartner (kAnsprechpartner, kKunde, kLieferant, cTel, cMail) VALUES "
                   "(900001, 11, NULL, ' 1 ', NULL), (900000, 11, NULL, '2', 'a@b'), (900002, NULL, 4, '', 'x@y');"
                   "INSERT INTO tAdresse (kAdresse, kKunde, cName, nTyp, cUSTID) VALUES "
                   "(900001, 13, 'Zweite', 0, 'DE 2'), (900000, 13, 'Erste', 1, 'DE 1');");
        sim_->Start();
    }
    static void TearDownTestSuite() { sim_.reset(); }

    void SetUp() override {
        erp::ErpConnectionSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = sim_->Port();
        settings.Username = sim_->Login().user;
        settings.Password = sim_->Login().password;
        settings.Database = sim_->Login().database;
        settings.LoginTimeoutSeconds = 10;
        settings.QueryTimeoutSeconds = 30;
        connection_ = std::make_unique<erp::ErpConnection>(settings);
        connection_->Connect();
        query_ = std::make_unique<erp::ErpQuery>(*connection_);
    }
    void TearDown() override {
        query_.reset();
        connection_.reset();
    }

    // With LastRowversion 0 no record is left out, so this returns every key of the kind; the
    // column name tells ReadKeys which field holds the key.
    std::vector<erp::ErpKey> Keys(ContactKind kind) {
        query_->SetSQL(KeyQuerySql(kind, false));
        query_->SetParamInt64("LastRowversion", 0);
        return erp::ReadKeys(*query_, kind == ContactKind::Customer ? "kKunde" : "kLieferant");
    }

    static std::unique_ptr<testing::ErpSim> sim_;
    std::unique_ptr<erp::ErpConnection> connection_;
    std::unique_ptr<erp::ErpQuery> query_;
};

std::unique_ptr<testing::ErpSim> BlockReadTest::sim_;

class BlockReadKinds : public BlockReadTest, public ::testing::WithParamInterface<ContactKind> {};

TEST_P(BlockReadKinds, EveryContactIsBuiltAsTheSingleRecordReadsBuildIt) {
    const ContactKind kind = GetParam();
    ContactContext context;
    context.SelectedGroup = 3;
    context.UserId = 8;
    const std::vector<erp::ErpKey> keys = Keys(kind);
    ASSERT_EQ(keys.size(), kind == ContactKind::Customer ? 420u : 150u);

    // Single-record statements run on their own query so they never replace the rows of the query
    // the block reader uses.
    erp::ErpQuery single(*connection_);
    erp::ErpBlockReader reader(*query_, kind == ContactKind::Customer ? erp::ErpRecordKind::Customer
                                                                      : erp::ErpRecordKind::Supplier);
    int built = 0, unreadable = 0, severalAddresses = 0, withBank = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Called for every position, but it reads only when the key at i is not in the block at
        // hand.
        reader.Fetch(keys, i);
        const int32_t key = keys[i].Key;
        SCOPED_TRACE("key " + std::to_string(key));
        const Outcome expected = PerRecord(single, kind, key, context);
        const Outcome actual = FromBlock(reader, kind, key, context);
        ASSERT_EQ(expected.index(), actual.index());
        if (const auto* message = std::get_if<std::string>(&expected)) {
            EXPECT_EQ(*message, std::get<std::string>(actual));
            ++unreadable;
            continue;
        }
        const TRpcDetailedItem& a = *std::get<0>(expected);
        const TRpcDetailedItem& b = *std::get<0>(actual);
        std::vector<std::string> differences;
        Differences(a, b, "", differences);
        // Differences names the differing paths for the failure message; Equals is checked as well
        // in case it sees something the field walk does not.
        EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
        EXPECT_TRUE(a.Equals(b));
        ++built;
        // Each address with a street yields a letter link, so more than one marks a customer with
        // several addresses; an IBAN user field marks a contact with bank rows.
        int preferredLetters = 0;
        for (int l = 0; l < a.Properties->Contact->ComLinks->Count(); ++l)
            if (a.Properties->Contact->ComLinks->Items(l).Kind == clkLetter) ++preferredLetters;
        if (preferredLetters > 1) ++severalAddresses;
        for (int u = 0; u < a.UserFields->Count(); ++u)
            if (a.UserFields->Items(u).Name == "IBAN") ++withBank;
    }
    // One statement per table and block of 128.
    const int blocks = static_cast<int>((keys.size() + 127) / 128);
    // Customers use four statements per block, suppliers three. With 420 customer keys that is
    // (420 + 127) / 128 = 4 blocks and 16 statements; with 150 supplier keys 2 blocks and 6
    // statements.
    EXPECT_EQ(reader.Statements(), blocks * (kind == ContactKind::Customer ? 4 : 3));
    // The fixture holds what it is meant to.
    EXPECT_GT(built, 100);
    EXPECT_GT(withBank, 5);
    // Only customers depend on the group join and an address table, so unreadable records and
    // several addresses are expected of them alone.
    if (kind == ContactKind::Customer) {
        EXPECT_GT(unreadable, 5);
        EXPECT_GT(severalAddresses, 5);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BlockReadKinds, ::testing::Values(ContactKind::Customer, ContactKind::Supplier),
                         [](const ::testing::TestParamInfo<ContactKind>& p) {
                             return std::string(ContactKindName(p.param));
                         });

// The first Fetch reads keys 0 to 127 with four statements, one per customer table.
TEST_F(BlockReadTest, FetchReadsOnlyWhenTheRecordIsNotAtHand) {
    const std::vector<erp::ErpKey> keys = Keys(ContactKind::Customer);
    erp::ErpBlockReader reader(*query_, erp::ErpRecordKind::Customer);
    reader.Fetch(keys, 0);
    // Every key from 0 to 127 is already held, so the count stays at four.
    for (size_t i = 0; i < 128; ++i) reader.Fetch(keys, i);
    EXPECT_EQ(reader.Statements(), 4);
    EXPECT_EQ(reader.Customer(keys[128].Key), nullptr);
    reader.Fetch(keys, 128);
    // The next block costs four more statements and replaces the first, so key 0 is no longer at
    // hand; a customer reader never answers for suppliers.
    EXPECT_EQ(reader.Statements(), 8);
    EXPECT_EQ(reader.Customer(keys[0].Key), nullptr);
    EXPECT_EQ(reader.Supplier(keys[128].Key), nullptr);
    // A short last block and a key that does not exist.
    const std::vector<int32_t> some{keys[5].Key, 99999999};
    // Read takes an explicit key list shorter than a block; a key with no row is simply absent
    // from the result.
    reader.Read(some);
    EXPECT_NE(reader.Customer(keys[5].Key), nullptr);
    EXPECT_EQ(reader.Customer(99999999), nullptr);
}

} // namespace
} // namespace adrelon::sync
