// The wrapper through the real unixODBC + FreeTDS stack against erpsim: types, NULLs,
// row versions, typed parameters, field access and row stepping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>

#include "sync/erp/erp_block_reader.h"
#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "sync/erp/erp_row.h"
#include "tests/support/erpsim.h"

namespace adrelon::erp {
namespace {

using adrelon::testing::ErpSim;

// 2^31 and 2^32 are where a row version stops fitting a signed or an unsigned 32-bit value; the
// test data sits on both sides of each.
constexpr std::int64_t k2p31 = 2147483648LL;
constexpr std::int64_t k2p32 = 4294967296LL;

// One erpsim server and one data set serve the whole suite; each test gets its own connection and
// query, so query state never carries over between tests, while table contents do.
class ErpDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = std::make_unique<ErpSim>();
        sim_->Init();
        // Row 1 holds edge values: a tinyint above 127, a bigint past 32 bits, multi-byte text and
        // bytes 0x00 and 0xFF. Row 2 is NULL everywhere but the key, and row 3 has zeros,
        // negatives and empty strings.
        sim_->Exec("CREATE TABLE tTypes (kId int, nSmall smallint, nTiny tinyint, bFlag bit, nBig bigint, "
                   "fFloat float, fDec decimal(18,4), dWhen datetime, cText varchar(255), cWide nvarchar(255), "
                   "bBin binary(8));"
                   "INSERT INTO tTypes VALUES (1, -12, 200, 1, 5000000000, 2.5, 12.3456, '2024-02-29 13:45:00', "
                   "'Straße € Müller', 'Łódź Šťastný İstanbul 😀', X'0001020304FDFEFF');"
                   "INSERT INTO tTypes VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
                   "INSERT INTO tTypes VALUES (3, 0, 0, 0, -1, -0.125, -1.5, '1999-12-31 23:59:59', '', '', "
                   "X'0000000000000000');"
                   "CREATE TABLE tVersions (kId int, cNote varchar(20), bRowversion timestamp);");
        // Row versions just below and above 2^31 and 2^32, stamped by erpsim's triggers (which
        // exist once the command that created the table has ended).
        sim_->Exec(
            "UPDATE erpsim_rowversion SET value = 2147483645;"
            "INSERT INTO tVersions (kId, cNote) VALUES (1, 'a');"
            "INSERT INTO tVersions (kId, cNote) VALUES (2, 'b');"
            "INSERT INTO tVersions (kId, cNote) VALUES (3, 'c');"
            "UPDATE erpsim_rowversion SET value = 4294967293;"
            "INSERT INTO tVersions (kId, cNote) VALUES (4, 'd');"
            "INSERT INTO tVersions (kId, cNote) VALUES (5, 'e');"
            "INSERT INTO tVersions (kId, cNote) VALUES (6, 'f');"
            "INSERT INTO tKundenGruppe (kKundenGruppe, cName) VALUES (7, 'Händler');"
            "INSERT INTO tKunde (kKunde, kKundenGruppe, cKundenNr, nDebitorennr) VALUES (42, 7, 'K-42', 10042);");
        sim_->Start();
    }

    static void TearDownTestSuite() { sim_.reset(); }

    // Points the connection at the local simulator's port and login.
    static ErpConnectionSettings Settings() {
        ErpConnectionSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = sim_->Port();
        settings.Username = sim_->Login().user;
        settings.Password = sim_->Login().password;
        settings.Database = sim_->Login().database;
        settings.LoginTimeoutSeconds = 10;
        settings.QueryTimeoutSeconds = 20;
        return settings;
    }

    void SetUp() override {
        // The connection is opened before the query is built on it.
        connection_ = std::make_unique<ErpConnection>(Settings());
        connection_->Connect();
        query_ = std::make_unique<ErpQuery>(*connection_);
    }

    void TearDown() override {
        // The query is released before the connection it was built on.
        query_.reset();
        connection_.reset();
    }

    static std::unique_ptr<ErpSim> sim_;
    std::unique_ptr<ErpConnection> connection_;
    std::unique_ptr<ErpQuery> query_;
};

std::unique_ptr<ErpSim> ErpDatabaseTest::sim_;

// Writes the low byte into the last slot and shifts right, so the most significant byte comes
// first: 2^31 gives 00 00 00 00 80 00 00 00.
std::vector<std::uint8_t> BigEndian(std::int64_t value) {
    std::vector<std::uint8_t> bytes(8);
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

TEST_F(ErpDatabaseTest, EveryTypeAndNull) {
    query_->SetSQL("SELECT * FROM \"dbo\".\"tTypes\" ORDER BY kId;");
    query_->Execute();
    ASSERT_EQ(query_->RecordCount(), 3);
    ASSERT_EQ(query_->FieldCount(), 11);

    // All integer widths and bit map to Integer, decimal and datetime arrive as Text, and binary
    // as Binary.
    const std::pair<const char*, ErpFieldType> types[] = {
        {"kId", ErpFieldType::Integer},   {"nSmall", ErpFieldType::Integer}, {"nTiny", ErpFieldType::Integer},
        {"bFlag", ErpFieldType::Integer}, {"nBig", ErpFieldType::Integer},   {"fFloat", ErpFieldType::Float},
        {"fDec", ErpFieldType::Text},     {"dWhen", ErpFieldType::Text},     {"cText", ErpFieldType::Text},
        {"cWide", ErpFieldType::Text},    {"bBin", ErpFieldType::Binary}};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(query_->Columns()[static_cast<size_t>(i)].Name, types[i].first);
        EXPECT_EQ(query_->Columns()[static_cast<size_t>(i)].Type, types[i].second) << types[i].first;
    }

    EXPECT_EQ(query_->FieldByName("kId").AsInteger(), 1);
    EXPECT_EQ(query_->FieldByName("nSmall").AsInteger(), -12);
    EXPECT_EQ(query_->FieldByName("nTiny").AsInteger(), 200);
    EXPECT_EQ(query_->FieldByName("bFlag").AsInteger(), 1);
    EXPECT_EQ(query_->FieldByName("nBig").AsLargeInt(), 5000000000LL);
    // AsInteger refuses 5000000000 with an ErpError instead of cutting it to 32 bits.
    EXPECT_THROW((void)query_->FieldByName("nBig").AsInteger(), ErpError);
    EXPECT_DOUBLE_EQ(query_->FieldByName("fFloat").AsFloat(), 2.5);
    EXPECT_DOUBLE_EQ(query_->FieldByName("fDec").AsFloat(), 12.3456);
    // A decimal read as text keeps its exact digits, and it can still be read as a float.
    EXPECT_EQ(query_->FieldByName("fDec").AsString(), "12.3456");
    // Only the first 19 characters are compared, leaving any fractional-second tail out of the
    // check.
    EXPECT_EQ(query_->FieldByName("dWhen").AsString().substr(0, 19), "2024-02-29 13:45:00");
    EXPECT_EQ(query_->FieldByName("cText").AsString(), "Straße € Müller");
    EXPECT_EQ(query_->FieldByName("cWide").AsString(), "Łódź Šťastný İstanbul 😀");
    EXPECT_EQ(query_->FieldByName("bBin").AsBytes(),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0x03, 0x04, 0xFD, 0xFE, 0xFF}));

    query_->Next();
    EXPECT_EQ(query_->FieldByName("kId").AsInteger(), 2);
    // Every column but the key is NULL in row 2, and each accessor must yield its empty value
    // instead of throwing.
    for (int i = 1; i < 11; ++i) {
        ErpField field = query_->Fields(i);
        EXPECT_TRUE(field.IsNull()) << field.Name();
        EXPECT_EQ(field.AsString(), "") << field.Name();
        EXPECT_EQ(field.AsInteger(), 0) << field.Name();
        EXPECT_EQ(field.AsFloat(), 0.0) << field.Name();
        EXPECT_TRUE(field.AsBytes().empty()) << field.Name();
    }

    query_->Next();
    EXPECT_EQ(query_->FieldByName("nBig").AsLargeInt(), -1);
    EXPECT_DOUBLE_EQ(query_->FieldByName("fFloat").AsFloat(), -0.125);
    EXPECT_DOUBLE_EQ(query_->FieldByName("fDec").AsFloat(), -1.5);
    EXPECT_FALSE(query_->FieldByName("cText").IsNull()); // empty text is not NULL
    EXPECT_EQ(query_->FieldByName("cText").AsString(), "");
    EXPECT_EQ(query_->FieldByName("bBin").AsBytes(), std::vector<std::uint8_t>(8, 0));
}

TEST_F(ErpDatabaseTest, RowversionArrivesAsEightBigEndianBytes) {
    query_->SetSQL("SELECT kId, bRowversion FROM \"dbo\".\"tVersions\" ORDER BY bRowversion;");
    query_->Execute();
    ASSERT_EQ(query_->RecordCount(), 6);
    // Setting the counter to 2^31-3 made the next three inserts stamp 2^31-2, 2^31-1 and 2^31; the
    // same happens below and at 2^32.
    const std::int64_t expected[] = {k2p31 - 2, k2p31 - 1, k2p31, k2p32 - 2, k2p32 - 1, k2p32};
    // The index and the cursor advance together, and kId i+1 confirms the order follows the row
    // version.
    for (int i = 0; i < 6; ++i, query_->Next()) {
        std::vector<std::uint8_t> bytes = query_->FieldByName("bRowversion").AsBytes();
        EXPECT_EQ(bytes, BigEndian(expected[i])) << i;
        EXPECT_EQ(RowversionToInt64(bytes), expected[i]);
        EXPECT_EQ(query_->FieldByName("kId").AsInteger(), i + 1);
    }
}

TEST_F(ErpDatabaseTest, WatermarkParameterComparesAs64BitNumber) {
    query_->SetSQL("SELECT kId FROM \"dbo\".\"tVersions\" WHERE bRowversion > :LastRowversion ORDER BY bRowversion "
                   "OFFSET 0 ROWS FETCH NEXT :RowCount ROWS ONLY;");
    struct Case {
        std::int64_t watermark;
        std::int32_t limit;
        std::vector<int> ids;
    };
    // Rows come back strictly above the watermark and capped at the row count: 2^31-1 with a limit
    // of 2 gives ids 3 and 4 only.
    const Case cases[] = {
        {0, 100, {1, 2, 3, 4, 5, 6}},
        {k2p31 - 2, 100, {2, 3, 4, 5, 6}},
        {k2p31 - 1, 100, {3, 4, 5, 6}},
        {k2p31, 100, {4, 5, 6}},
        {k2p32 - 2, 100, {5, 6}},
        {k2p32 - 1, 100, {6}},
        {k2p32, 100, {}},
        {k2p31 - 1, 2, {3, 4}},
    };
    for (const auto& c : cases) {
        // Only the parameters change between runs; the statement text set once above is reused.
        query_->SetParamInt64("LastRowversion", c.watermark);
        query_->SetParamInt32("RowCount", c.limit);
        query_->Execute();
        std::vector<int> ids;
        for (; !query_->Eof(); query_->Next()) ids.push_back(query_->Fields(0).AsInteger());
        EXPECT_EQ(ids, c.ids) << c.watermark;
        EXPECT_EQ(query_->RecordCount(), static_cast<int>(c.ids.size()));
    }
}

TEST_F(ErpDatabaseTest, ParametersAreSentTypedNotSplicedIntoTheText) {
    query_->SetSQL("SELECT kId FROM \"dbo\".\"tTypes\" WHERE cWide = :Name OR kId = :ID;");
    // Parameter names match case-blind, so "name" binds :Name.
    query_->SetParamString("name", "Łódź Šťastný İstanbul 😀");
    query_->SetParamInt32("ID", -5);
    query_->Execute();
    ASSERT_EQ(query_->RecordCount(), 1);
    EXPECT_EQ(query_->Fields(0).AsInteger(), 1);

    // Clears the simulator's log so that only the next statement is inspected.
    sim_->Ctl({"reset-log"});
    const std::string hostile = "x' OR 1=1; DROP TABLE tTypes; --";
    query_->SetParamString("Name", hostile);
    query_->SetParamInt32("ID", 987654);
    query_->Execute();
    EXPECT_EQ(query_->RecordCount(), 0);
    // erpsim logs each request as one JSON line: the statement text and, apart, the parameters.
    std::string log = sim_->Ctl({"statements"});
    size_t sql = log.find("\"sql\"");
    size_t params = log.find("\"params\"");
    ASSERT_NE(sql, std::string::npos) << log;
    ASSERT_NE(params, std::string::npos) << log;
    // The slice from the "sql" key to the "params" key is the statement text alone.
    std::string text = log.substr(sql, params - sql);
    EXPECT_NE(log.find("sp_executesql"), std::string::npos) << log;
    EXPECT_EQ(text.find("DROP TABLE"), std::string::npos) << log;
    // The number must be absent from the text but present after the params key, so it was sent as
    // a parameter.
    EXPECT_EQ(text.find("987654"), std::string::npos) << log;
    EXPECT_NE(log.find("987654", params), std::string::npos) << log;

    // Still three rows: the string went in as a value and never ran as SQL.
    query_->SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tTypes\";");
    query_->Execute();
    EXPECT_EQ(query_->Fields(0).AsInteger(), 3);
}

TEST_F(ErpDatabaseTest, MissingOrUnknownParametersAreRefusedBeforeSending) {
    query_->SetSQL("SELECT kId FROM \"dbo\".\"tTypes\" WHERE kId = :ID;");
    // Naming a parameter the text does not contain fails at once.
    EXPECT_THROW(query_->SetParamInt32("Id2", 1), ErpError);
    try {
        // Execute with :ID never set must fail with a Usage error that names the parameter.
        query_->Execute();
        FAIL();
    } catch (const ErpError& e) {
        EXPECT_EQ(e.Kind(), ErpErrorKind::Usage);
        EXPECT_NE(std::string(e.what()).find(":ID"), std::string::npos) << e.what();
    }
    // The lowercase name binds :ID, and the query then runs normally.
    query_->SetParamInt32("id", 3);
    query_->Execute();
    EXPECT_EQ(query_->RecordCount(), 1);
}

TEST_F(ErpDatabaseTest, JoinedFieldsByNameTakeTheFirstAndByPosition) {
    query_->SetSQL(
        "SELECT * FROM \"dbo\".\"tKunde\" JOIN \"dbo\".\"tKundenGruppe\" ON "
        "\"dbo\".\"tKunde\".\"kKundenGruppe\" = \"dbo\".\"tKundenGruppe\".\"kKundenGruppe\" WHERE kKunde=:ID;");
    query_->SetParamInt32("ID", 42);
    query_->Execute();
    ASSERT_EQ(query_->RecordCount(), 1);
    int first = -1;
    int second = -1;
    // Collects the indexes of the first and second bRowversion columns; the join repeats that
    // column once per table.
    for (int i = 0; i < query_->FieldCount(); ++i) {
        if (query_->Columns()[static_cast<size_t>(i)].Name != "bRowversion") continue;
        (first < 0 ? first : second) = i;
    }
    ASSERT_GE(second, 0) << "the join should repeat bRowversion";
    // The customer row was written after its group, so its row version is the higher one.
    std::int64_t customer = RowversionToInt64(query_->Fields(first).AsBytes());
    std::int64_t group = RowversionToInt64(query_->Fields(second).AsBytes());
    EXPECT_GT(customer, group);
    // FieldByName takes the first column of that name and ignores case, as "BROWVERSION" shows.
    EXPECT_EQ(RowversionToInt64(query_->FieldByName("bRowversion").AsBytes()), customer);
    EXPECT_EQ(RowversionToInt64(query_->FieldByName("BROWVERSION").AsBytes()), customer);
    EXPECT_EQ(query_->FieldByName("cName").AsString(), "Händler");
    EXPECT_EQ(query_->FieldByName("cKundenNr").AsString(), "K-42");
    EXPECT_EQ(query_->FieldByName("nDebitorennr").AsInteger(), 10042);
    EXPECT_EQ(query_->Fields(query_->FindField("kKunde")).AsInteger(), 42);
    // An unknown name and the index FieldCount both throw instead of returning an empty field.
    EXPECT_THROW(query_->FieldByName("cNoSuchField"), ErpError);
    EXPECT_THROW(query_->Fields(query_->FieldCount()), ErpError);
}

TEST_F(ErpDatabaseTest, RecordCountNextAtTheEndAndOneQueryForManyStatements) {
    query_->SetSQL("SELECT kId, cNote FROM \"dbo\".\"tVersions\" WHERE kId <= 3 ORDER BY kId;");
    query_->Execute();
    EXPECT_EQ(query_->RecordCount(), 3);
    EXPECT_FALSE(query_->Eof());
    std::string notes;
    while (!query_->Eof()) {
        notes += query_->FieldByName("cNote").AsString();
        query_->Next();
    }
    EXPECT_EQ(notes, "abc");
    EXPECT_TRUE(query_->Eof());
    // Moving past the last row sets Eof, but RecNo stays at 2, counted from 0, and the fields
    // still read the last row.
    EXPECT_EQ(query_->RecNo(), 2);
    EXPECT_EQ(query_->FieldByName("cNote").AsString(), "c"); // stays on the last row
    // Another Next at Eof stays on the last row.
    query_->Next();
    EXPECT_EQ(query_->FieldByName("kId").AsInteger(), 3);
    query_->First();
    EXPECT_FALSE(query_->Eof());
    EXPECT_EQ(query_->FieldByName("kId").AsInteger(), 1);

    query_->SetSQL("SELECT cName FROM \"dbo\".\"tKundenGruppe\" WHERE kKundenGruppe = :ID;");
    // Setting a new text discards the old result before any Execute.
    EXPECT_EQ(query_->RecordCount(), 0); // new text discards the old result
    query_->SetParamInt32("ID", 7);
    query_->Execute();
    EXPECT_EQ(query_->RecordCount(), 1);
    EXPECT_EQ(query_->FieldByName("cName").AsString(), "Händler");

    query_->SetParamInt32("ID", 999);
    query_->Execute();
    EXPECT_EQ(query_->RecordCount(), 0);
    EXPECT_TRUE(query_->Eof());
    // On an empty result even an existing column name throws.
    EXPECT_THROW(query_->FieldByName("cName"), ErpError);

    // A second query on the same connection, used in turn with the first.
    ErpQuery detail(*connection_);
    detail.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tVersions\";");
    detail.Execute();
    EXPECT_EQ(detail.Fields(0).AsInteger(), 6);
    query_->SetParamInt32("ID", 7);
    query_->Execute();
    EXPECT_EQ(query_->RecordCount(), 1);
}

TEST_F(ErpDatabaseTest, MinActiveRowversionIsAvailable) {
    query_->SetSQL("SELECT MIN_ACTIVE_ROWVERSION();");
    query_->Execute();
    ASSERT_EQ(query_->RecordCount(), 1);
    std::vector<std::uint8_t> bytes = query_->Fields(0).AsBytes();
    ASSERT_EQ(bytes.size(), 8u);
    // The highest stamp written is 2^32, so the minimum active row version lies above it.
    EXPECT_GT(RowversionToInt64(bytes), k2p32);
}

TEST_F(ErpDatabaseTest, ExecuteEachStepsThroughTheRowsWithoutKeepingThem) {
    query_->SetSQL("SELECT kId, cNote, bRowversion FROM \"dbo\".\"tVersions\" ORDER BY bRowversion;");
    std::vector<std::string> notes;
    std::vector<std::int64_t> versions;
    // The callback runs once per row while only that row is held; afterwards the query is empty
    // and at Eof.
    query_->ExecuteEach([&] {
        EXPECT_EQ(query_->RecordCount(), 1); // only the row at hand is held
        notes.push_back(query_->FieldByName("cNote").AsString());
        versions.push_back(RowversionToInt64(query_->FieldByName("bRowversion").Bytes()));
    });
    EXPECT_EQ(notes, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    ASSERT_EQ(versions.size(), 6u);
    EXPECT_EQ(versions[2], k2p31);
    EXPECT_EQ(versions[5], k2p32);
    EXPECT_EQ(query_->RecordCount(), 0);
    EXPECT_TRUE(query_->Eof());

    // The keys of a key query, compact; the same as the rows Execute holds.
    query_->SetSQL("SELECT kId, bRowversion FROM \"dbo\".\"tVersions\" WHERE bRowversion > :LastRowversion "
                   "ORDER BY bRowversion;");
    // Watermark versions[1] is 2^31-1, which leaves four rows, ids 3 to 6, so keys[i] lines up
    // with versions[i+2].
    query_->SetParamInt64("LastRowversion", versions[1]);
    // ReadKeys runs the query itself and matches the key column case-blind, as "KID" shows.
    const std::vector<ErpKey> keys = ReadKeys(*query_, "KID");
    query_->Execute();
    std::vector<ErpRow> rows = ErpRow::AllRows(*query_);
    ASSERT_EQ(keys.size(), 4u);
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].Key, rows[i].AsInteger("kId"));
        EXPECT_EQ(keys[i].RowVersion, versions[i + 2]);
        EXPECT_EQ(keys[i].RowVersion, RowversionToInt64(rows[i].Field("bRowversion").AsBytes()));
    }
    // AllRows moves the rows out of the query rather than leaving them in place.
    EXPECT_EQ(query_->RecordCount(), 0); // AllRows took them

    // An error of the callback ends the statement; the query serves the next one.
    query_->SetSQL("SELECT kId FROM \"dbo\".\"tVersions\" ORDER BY kId;");
    int seen = 0;
    // The exception from the second call ends the statement and reaches the caller unchanged.
    EXPECT_THROW(query_->ExecuteEach([&] {
        if (++seen == 2) throw ErpError(ErpErrorKind::Conversion, "stop");
    }),
                 ErpError);
    EXPECT_EQ(seen, 2);
    // The same query runs the next statement in full after the failed one.
    query_->Execute();
    EXPECT_EQ(query_->RecordCount(), 6);
    // A key query without the columns asked for.
    query_->SetSQL("SELECT kId FROM \"dbo\".\"tVersions\";");
    // The result lacks the row-version column next to the key, so ReadKeys throws.
    EXPECT_THROW(ReadKeys(*query_, "kId"), ErpError);
    query_->SetSQL("SELECT kId, bRowversion FROM \"dbo\".\"tVersions\" WHERE kId < 0;");
    // A key query that matches no rows yields an empty list, not an error.
    EXPECT_TRUE(ReadKeys(*query_, "kId").empty());
}

TEST_F(ErpDatabaseTest, BlockReadsSendOneStatementPerTableWithTheKeysAsParameters) {
    // Customer 43's addresses are inserted out of key order, and customer 44 points to a group
    // that does not exist. Bank accounts 5 and 6 both carry the number 42, once as customer and
    // once as supplier.
    sim_->Exec("INSERT INTO tKunde (kKunde, kKundenGruppe) VALUES (43, 7), (44, 99);"
               "INSERT INTO tAdresse (kAdresse, kKunde, cName) VALUES (3, 43, 'b'), (1, 43, 'a'), (2, 42, 'c');"
               "INSERT INTO tkontodaten (kKontoDaten, kKunde, kLieferant, cIBAN) VALUES (5, 42, NULL, 'X'), "
               "(6, NULL, 42, 'Y');");
    ErpBlockReader reader(*query_, ErpRecordKind::Customer);
    sim_->Ctl({"reset-log"});
    const std::vector<std::int32_t> keys{44, 43, 42, 41};
    // The list mixes order and includes 41, which has no row.
    reader.Read(keys);
    const std::string log = sim_->Ctl({"statements"});
    // One log line per statement: four tables, four statements for all the keys together.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // The keys travel as parameters, never in the text.
        const std::string text = line.substr(0, line.find("\"params\""));
        EXPECT_EQ(text.find("(44"), std::string::npos) << line;
        EXPECT_EQ(text.find(" 43"), std::string::npos) << line;
        // The keys are bound in the given order, so 43, the second key, is @P2.
        EXPECT_NE(line.find("\"@P2\": 43"), std::string::npos) << line;
    }
    EXPECT_EQ(reader.Statements(), 4);

    EXPECT_EQ(reader.Customer(41), nullptr); // no such customer
    // Customer 44 exists, but without its group row the reader returns nothing for it.
    EXPECT_EQ(reader.Customer(44), nullptr); // its group row is missing
    const CustomerRows* rows43 = reader.Customer(43);
    ASSERT_NE(rows43, nullptr);
    ASSERT_EQ(rows43->Addresses.size(), 2u);
    // The addresses come back ordered by kAdresse, not in insert order: "a" has key 1 and "b" has
    // key 3.
    EXPECT_EQ(rows43->Addresses[0].AsString("cName"), "a"); // by kAdresse
    EXPECT_EQ(rows43->Addresses[1].AsString("cName"), "b");
    EXPECT_TRUE(rows43->BankAccounts.empty());
    const CustomerRows* rows42 = reader.Customer(42);
    ASSERT_NE(rows42, nullptr);
    // cName comes from the joined customer group.
    EXPECT_EQ(rows42->Customer.AsString("cName"), "Händler"); // the group's name
    EXPECT_EQ(rows42->Customer.AsString("cKundenNr"), "K-42");
    ASSERT_EQ(rows42->BankAccounts.size(), 1u); // not the supplier's row of the same number
    EXPECT_EQ(rows42->BankAccounts[0].AsString("cIBAN"), "X");

    // One key more than a block holds must be refused.
    const std::vector<std::int32_t> tooMany(ErpBlockReader::kBlockKeys + 1, 42);
    EXPECT_THROW(reader.Read(tooMany), ErpError);
    // The suite shares one server, so the rows added here are removed for the tests that follow.
    sim_->Exec("DELETE FROM tKunde WHERE kKunde IN (43, 44); DELETE FROM tAdresse; DELETE FROM tkontodaten;");
}

} // namespace
} // namespace adrelon::erp
