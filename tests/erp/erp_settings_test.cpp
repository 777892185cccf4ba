// Settings helpers, driver lookup, the private FreeTDS configuration and diagnostics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sync/erp/erp_error.h"
#include "sync/erp/erp_settings.h"
#include "sync/erp/freetds_config.h"
#include "sync/erp/odbc_diagnostics.h"

namespace adrelon::erp {
namespace {

// A negative login timeout falls back to the default, while a positive query timeout of 7 is kept
// as given.
TEST(ErpSettings, DefaultsTimeoutsAndTlsNames) {
    ErpConnectionSettings settings;
    EXPECT_EQ(settings.Port, 50033);
    EXPECT_EQ(settings.Database, "eazybusiness");
    EXPECT_EQ(settings.Username, "sa");
    EXPECT_EQ(settings.Tls, ErpTlsMode::Request);
    EXPECT_EQ(EffectiveLoginTimeout(settings), kDefaultLoginTimeoutSeconds);
    EXPECT_EQ(EffectiveQueryTimeout(settings), kDefaultQueryTimeoutSeconds);
    settings.LoginTimeoutSeconds = -3;
    settings.QueryTimeoutSeconds = 7;
    EXPECT_EQ(EffectiveLoginTimeout(settings), kDefaultLoginTimeoutSeconds);
    EXPECT_EQ(EffectiveQueryTimeout(settings), 7);

    // ParseTlsMode trims surrounding spaces and ignores case. Unknown or empty text gives no
    // value. Every mode survives a round trip through TlsModeName.
    EXPECT_EQ(ParseTlsMode(" Require "), ErpTlsMode::Require);
    EXPECT_EQ(ParseTlsMode("OFF"), ErpTlsMode::Off);
    EXPECT_EQ(ParseTlsMode("request"), ErpTlsMode::Request);
    EXPECT_FALSE(ParseTlsMode("strict").has_value());
    EXPECT_FALSE(ParseTlsMode("").has_value());
    for (ErpTlsMode mode : {ErpTlsMode::Off, ErpTlsMode::Request, ErpTlsMode::Require}) {
        EXPECT_EQ(ParseTlsMode(TlsModeName(mode)), mode);
    }
}

TEST(ErpSettings, FreeTdsDriverIsRegisteredNameOrExistingLibrary) {
    std::string driver = FindFreeTdsDriver();
    // The driver is either the registered name or a library path that exists on disk. An explicit
    // Driver setting is returned unchanged.
    EXPECT_TRUE(driver == "FreeTDS" || std::filesystem::exists(driver)) << driver;
    ErpConnectionSettings settings;
    EXPECT_EQ(EffectiveDriver(settings), driver);
    settings.Driver = "/opt/odbc/libtdsodbc.so";
    EXPECT_EQ(EffectiveDriver(settings), "/opt/odbc/libtdsodbc.so");
}

TEST(FreeTdsTlsConfig, WritesVerifiedSectionAndRefusesUnsafeValues) {
    std::string ca = ::testing::TempDir() + "/erp-ca.pem";
    // The CA file only has to exist; a single header line is enough. A host written as name
    // backslash instance is split into separate host and instance lines.
    std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";
    ErpConnectionSettings settings;
    settings.Host = "sql.example.com\\JTLWAWI";
    settings.Port = 1433;
    settings.Tls = ErpTlsMode::Require;
    settings.CaFile = ca;
    std::string text = FreeTdsTlsConfigText(settings);
    // Each expected line is matched as a substring including its tab and newline, so changes to
    // the exact line format fail here.
    for (const std::string& line : std::vector<std::string>{
             "[adrelon_erp]", "\thost = sql.example.com\n", "\tinstance = JTLWAWI\n", "\tport = 1433\n",
             "\tencryption = require\n", "\tca file = " + ca + "\n", "\tcheck certificate hostname = yes\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    settings.CaFile.clear();
    // An empty CaFile selects the system certificate store.
    EXPECT_NE(FreeTdsTlsConfigText(settings).find("\tca file = system\n"), std::string::npos);

    // Hosts containing ";" or "#", a newline, nothing at all, or a leading space are refused. The
    // newline case shows why: it would add its own "port" line to the section.
    for (const std::string& host : std::vector<std::string>{"a;b", "a#b", "a\nport = 1", "", " lead"}) {
        settings.Host = host;
        EXPECT_THROW(FreeTdsTlsConfigText(settings), ErpError) << host;
    }
    settings.Host = "sql";
    // A CA file that does not exist is an ErpError whose message names the file.
    settings.CaFile = ::testing::TempDir() + "/missing-ca.pem";
    try {
        FreeTdsTlsConfigText(settings);
        FAIL();
    } catch (const ErpError& e) {
        EXPECT_NE(std::string(e.what()).find("missing-ca.pem"), std::string::npos);
    }
    std::filesystem::remove(ca);
}

TEST(OdbcDiagnostics, ClassifiesCleansAndHides) {
    struct Case {
        std::vector<OdbcDiagnostic> records;
        ErpErrorKind kind;
    };
    // In the first case a login record comes before a generic connect record and the result is
    // still Login. An empty record list falls back to the given default, Statement.
    const Case cases[] = {
        {{{"42000", 18456, "Login failed for user 'sa'."}, {"08001", 0, "Unable to connect to data source"}},
         ErpErrorKind::Login},
        {{{"42000", 4060, "Cannot open database \"x\" requested by the login."}}, ErpErrorKind::Database},
        {{{"HYT00", 0, "Timeout expired"}}, ErpErrorKind::Timeout},
        {{{"HY008", 0, "Operation cancelled"}}, ErpErrorKind::Cancelled},
        {{{"42S02", 208, "Invalid object name 'dbo.tNix'."}}, ErpErrorKind::Statement},
        {{}, ErpErrorKind::Statement},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyDiagnostics(c.records, ErpErrorKind::Statement), c.kind);

    // Only leading bracketed component tags and the trailing newline are removed; brackets inside
    // the text stay.
    EXPECT_EQ(StripComponentTags("[unixODBC][FreeTDS][SQL Server]Login failed.\n"), "Login failed.");
    EXPECT_EQ(StripComponentTags("plain [x] text"), "plain [x] text");
    // Duplicate records collapse into one message. A generic "Unable to connect" is dropped when a
    // more specific record exists, and a period is appended. A lone "Unknown error" is replaced by
    // an explanation, while a lone generic connect message is kept.
    EXPECT_EQ(JoinMessages({{"S1000", 0, "Unable to connect to data source"},
                            {"08S01", 0, "Connection refused"},
                            {"08S01", 0, "Connection refused"}}),
              "Connection refused.");
    EXPECT_EQ(JoinMessages({{"HY000", 0, "Unknown error"}}),
              "The server gave no answer; the connection may have been closed.");
    EXPECT_EQ(JoinMessages({{"08001", 0, "Unable to connect to data source"}}), "Unable to connect to data source.");
    // Every occurrence of the secret is masked. A one-character secret is left in place, so
    // ordinary letters in the text are not masked.
    EXPECT_EQ(HideSecret("bad pw Geheim;1} here Geheim;1}", "Geheim;1}"), "bad pw *** here ***");
    EXPECT_EQ(HideSecret("a short pw", "a"), "a short pw");
}

} // namespace
} // namespace adrelon::erp
