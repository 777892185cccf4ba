// The wrapper through the real unixODBC + FreeTDS stack against erpsim: types, NULLs,
// row versions, typed parameters, field access and row stepping.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "tests/support/erpsim.h"

namespace adrelon::erp {
namespace {

using adrelon::testing::ErpSim;

constexpr std::int64_t k2p31 = 2147483648LL;
constexpr std::int64_t k2p32 = 4294967296LL;

class ErpDatabaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = std::make_unique<ErpSim>();
        sim_->Init();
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
        connection_ = std::make_unique<ErpConnection>(Settings());
        connection_->Connect();
        query_ = std::make_unique<ErpQuery>(*connection_);
    }

    void TearDown() override {
        query_.reset();
        connection_.reset();
    }

    static std::unique_ptr<ErpSim> sim_;
    std::unique_ptr<ErpConnection> connection_;
    std::unique_ptr<ErpQuery> query_;
};

std::unique_ptr<ErpSim> ErpDatabaseTest::sim_;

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
    EXPECT_THROW((void)query_->FieldByName("nBig").AsInteger(), ErpError);
    EXPECT_DOUBLE_EQ(query_->FieldByName("fFloat").AsFloat(), 2.5);
    EXPECT_DOUBLE_EQ(query_->FieldByName("fDec").AsFloat(), 12.3456);
    EXPECT_EQ(query_->FieldByName("fDec").AsString(), "12.3456");
    EXPECT_EQ(query_->FieldByName("dWhen").AsString().substr(0, 19), "2024-02-29 13:45:00");
    EXPECT_EQ(query_->FieldByName("cText").AsString(), "Straße € Müller");
    EXPECT_EQ(query_->FieldByName("cWide").AsString(), "Łódź Šťastný İstanbul 😀");
    EXPECT_EQ(query_->FieldByName("bBin").AsBytes(),
              (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0x03, 0x04, 0xFD, 0xFE, 0xFF}));

    query_->Next();
    EXPECT_EQ(query_->FieldByName("kId").AsInteger(), 2);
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
    const std::int64_t expected[] = {k2p31 - 2, k2p31 - 1, k2p31, k2p32 - 2, k2p32 - 1, k2p32};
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
    query_->SetParamString("name", "Łódź Šťastný İstanbul 😀");
    query_->SetParamInt32("ID", -5);
    query_->Execute();
    ASSERT_EQ(query_->RecordCount(), 1);
    EXPECT_EQ(query_->Fields(0).AsInteger(), 1);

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
    std::string text = log.substr(sql, params - sql);
    EXPECT_NE(log.find("sp_executesql"), std::string::npos) << log;
    EXPECT_EQ(text.find("DROP TABLE"), std::string::npos) << log;
    EXPECT_EQ(text.find("987654"), std::string::npos) << log;
    EXPECT_NE(log.find("987654", params), std::string::npos) << log;

    query_->SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tTypes\";");
    query_->Execute();
    EXPECT_EQ(query_->Fields(0).AsInteger(), 3);
}

TEST_F(ErpDatabaseTest, MissingOrUnknownParametersAreRefusedBeforeSending) {
    query_->SetSQL("SELECT kId FROM \"dbo\".\"tTypes\" WHERE kId = :ID;");
    EXPECT_THROW(query_->SetParamInt32("Id2", 1), ErpError);
    try {
        query_->Execute();
        FAIL();
    } catch (const ErpError& e) {
        EXPECT_EQ(e.Kind(), ErpErrorKind::Usage);
        EXPECT_NE(std::string(e.what()).find(":ID"), std::string::npos) << e.what();
    }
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
    for (int i = 0; i < query_->FieldCount(); ++i) {
        if (query_->Columns()[static_cast<size_t>(i)].Name != "bRowversion") continue;
        (first < 0 ? first : second) = i;
    }
    ASSERT_GE(second, 0) << "the join should repeat bRowversion";
    // The customer row was written after its group, so its row version is the higher one.
    std::int64_t customer = RowversionToInt64(query_->Fields(first).AsBytes());
    std::int64_t group = RowversionToInt64(query_->Fields(second).AsBytes());
    EXPECT_GT(customer, group);
    EXPECT_EQ(RowversionToInt64(query_->FieldByName("bRowversion").AsBytes()), customer);
    EXPECT_EQ(RowversionToInt64(query_->FieldByName("BROWVERSION").AsBytes()), customer);
    EXPECT_EQ(query_->FieldByName("cName").AsString(), "Händler");
    EXPECT_EQ(query_->FieldByName("cKundenNr").AsString(), "K-42");
    EXPECT_EQ(query_->FieldByName("nDebitorennr").AsInteger(), 10042);
    EXPECT_EQ(query_->Fields(query_->FindField("kKunde")).AsInteger(), 42);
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
    EXPECT_EQ(query_->RecNo(), 2);
    EXPECT_EQ(query_->FieldByName("cNote").AsString(), "c"); // stays on the last row
    query_->Next();
    EXPECT_EQ(query_->FieldByName("kId").AsInteger(), 3);
    query_->First();
    EXPECT_FALSE(query_->Eof());
    EXPECT_EQ(query_->FieldByName("kId").AsInteger(), 1);

    query_->SetSQL("SELECT cName FROM \"dbo\".\"tKundenGruppe\" WHERE kKundenGruppe = :ID;");
    EXPECT_EQ(query_->RecordCount(), 0); // new text discards the old result
    query_->SetParamInt32("ID", 7);
    query_->Execute();
    EXPECT_EQ(query_->RecordCount(), 1);
    EXPECT_EQ(query_->FieldByName("cName").AsString(), "Händler");

    query_->SetParamInt32("ID", 999);
    query_->Execute();
    EXPECT_EQ(query_->RecordCount(), 0);
    EXPECT_TRUE(query_->Eof());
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
    EXPECT_GT(RowversionToInt64(bytes), k2p32);
}

} // namespace
} // namespace adrelon::erp
