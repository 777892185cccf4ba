// Connection-string quoting and named-parameter rewriting.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "sync/erp/erp_error.h"
#include "sync/erp/erp_sql_params.h"
#include "sync/erp/odbc_connection_string.h"

namespace adrelon::erp {
namespace {

// Splits a connection string the way the FreeTDS driver reads it. A value in braces ends at
// a "}" followed by ";" or the end; with Doubled "}}" inside stands for "}" (FreeTDS 1.4 on),
// with Plain nothing is unescaped (FreeTDS before 1.4). Otherwise a value ends at ";".
std::multimap<std::string, std::string> ParseConnectionString(const std::string& text,
                                                              BraceStyle style = BraceStyle::Doubled) {
    // This is a test-only parser. A key is the text up to the next "=", and the multimap keeps
    // repeated keys. A value that leaks a second PWD or Server therefore shows up as a count above
    // one.
    std::multimap<std::string, std::string> result;
    size_t i = 0;
    while (i < text.size()) {
        size_t eq = text.find('=', i);
        if (eq == std::string::npos) break;
        std::string key = text.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < text.size() && text[i] == '{') {
            ++i;
            for (;;) {
                if (i >= text.size()) throw std::runtime_error("unterminated value");
                // The closing rule is checked before the doubling rule. For "{x}}}" in Doubled
                // style, the first "}" is followed by "}", so it becomes "}". The last "}" is at
                // the end and closes the value, giving "x}".
                if (text[i] == '}' && (i + 1 == text.size() || text[i + 1] == ';')) {
                    ++i;
                    break;
                }
                if (text[i] == '}' && style == BraceStyle::Doubled) {
                    // Reading text[i + 1] stays in range because a "}" at the end has already
                    // closed the value. In Doubled style, a lone "}" not followed by "}" or ";" is
                    // a syntax error.
                    if (text[i + 1] != '}') throw std::runtime_error("syntax error");
                    value += '}';
                    i += 2;
                } else {
                    // In Plain style, a "}" not followed by ";" is kept as a character. So
                    // "{a;b}c}" reads back as "a;b}c".
                    value += text[i++];
                }
            }
        } else {
            // An unbraced value runs to the next ";" or to the end of the text.
            size_t end = text.find(';', i);
            if (end == std::string::npos) end = text.size();
            value = text.substr(i, end - i);
            i = end;
        }
        result.emplace(key, value);
        if (i < text.size() && text[i] == ';') ++i;
    }
    return result;
}

TEST(BraceQuote, DoublesClosingBracesOnly) {
    // Every value is wrapped in braces and only "}" is doubled; "{", ";" and "=" stay as they are.
    // "x};UID=evil" becomes "{x}};UID=evil}", which parses back as one value. An embedded NUL is
    // refused.
    const std::pair<std::string, std::string> cases[] = {{"", "{}"},
                                                         {"abc", "{abc}"},
                                                         {"a;b", "{a;b}"},
                                                         {"a}b", "{a}}b}"},
                                                         {"}", "{}}}"},
                                                         {"{x", "{{x}"},
                                                         {"x};UID=evil", "{x}};UID=evil}"},
                                                         {"p=1", "{p=1}"}};
    for (const auto& [value, quoted] : cases) EXPECT_EQ(BraceQuote(value), quoted) << value;
    EXPECT_THROW(BraceQuote(std::string("a\0b", 3)), ErpError);
}

TEST(BraceQuote, PlainStyleKeepsBracesAndRefusesWhatItCannotWrite) {
    // Plain style cannot escape "}", but "x}" written as "{x}}" still parses back as "x}". A value
    // containing "};" cannot be written. The error is Usage and names the field label passed as
    // the third argument, never the value.
    EXPECT_EQ(BraceQuote("a;b}c", BraceStyle::Plain), "{a;b}c}");
    EXPECT_EQ(BraceQuote("x}", BraceStyle::Plain), "{x}}");
    try {
        BraceQuote("x};UID=evil", BraceStyle::Plain, "password");
        FAIL();
    } catch (const ErpError& e) {
        EXPECT_EQ(e.Kind(), ErpErrorKind::Usage);
        EXPECT_NE(std::string(e.what()).find("password"), std::string::npos);
        EXPECT_EQ(std::string(e.what()).find("evil"), std::string::npos);
    }
}

TEST(ConnectionString, HostileValuesStayInsideTheirKeys) {
    ErpConnectionSettings settings;
    // Every field carries separators, braces or "=". Each key must appear exactly once and each
    // value must come back unchanged.
    settings.Host = "db.example;Encryption=off";
    settings.Port = 1433;
    settings.Database = "erp}};x={";
    settings.Username = "user=admin";
    settings.Password = "p;w}d}};PWD=other;Driver={evil}";
    settings.Tls = ErpTlsMode::Request;
    // The driver path also contains "}", so the Driver value is quoted as well.
    auto parsed = ParseConnectionString(BuildConnectionString(settings, "/usr/lib/odbc/lib}tds.so"));
    for (const char* key :
         {"Driver", "Server", "Port", "Database", "UID", "PWD", "Encryption", "TDS_Version", "ClientCharset"}) {
        EXPECT_EQ(parsed.count(key), 1u) << key;
    }
    EXPECT_EQ(parsed.size(), 10u); // the keys above and APP
    EXPECT_EQ(parsed.find("Driver")->second, "/usr/lib/odbc/lib}tds.so");
    EXPECT_EQ(parsed.find("Server")->second, settings.Host);
    EXPECT_EQ(parsed.find("Port")->second, "1433");
    EXPECT_EQ(parsed.find("Database")->second, settings.Database);
    EXPECT_EQ(parsed.find("UID")->second, settings.Username);
    EXPECT_EQ(parsed.find("PWD")->second, settings.Password);
    EXPECT_EQ(parsed.find("Encryption")->second, "request");
    EXPECT_EQ(parsed.find("ClientCharset")->second, "UTF-8");
}

TEST(ConnectionString, RandomPasswordsSurviveQuotingInBothStyles) {
    // The fixed seed 7 makes all 1000 passwords repeatable. Lengths run from 0 to 12, so empty
    // passwords are included, drawn from an alphabet of separators, braces, quotes, a backslash
    // and a space.
    std::mt19937 random(7);
    const std::string alphabet = "ab;=}{ []\"'\\x";
    int refused = 0;
    for (BraceStyle style : {BraceStyle::Doubled, BraceStyle::Plain}) {
        for (int round = 0; round < 500; ++round) {
            ErpConnectionSettings settings;
            settings.Host = "h";
            std::uniform_int_distribution<size_t> length(0, 12), pick(0, alphabet.size() - 1);
            for (size_t n = length(random); n > 0; --n) settings.Password += alphabet[pick(random)];
            std::string text;
            try {
                text = BuildConnectionString(settings, "FreeTDS", {}, style);
            } catch (const ErpError&) {
                EXPECT_EQ(style, BraceStyle::Plain);
                EXPECT_NE(settings.Password.find("};"), std::string::npos) << settings.Password;
                ++refused;
                continue;
            }
            auto parsed = ParseConnectionString(text, style);
            ASSERT_EQ(parsed.count("PWD"), 1u) << settings.Password;
            EXPECT_EQ(parsed.find("PWD")->second, settings.Password);
            // A total of 10 keys shows that no part of the password leaked into a key of its own.
            EXPECT_EQ(parsed.size(), 10u) << settings.Password;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(ConnectionString, DriverBraceStyleIsDetectedWithoutAServer) {
    // Either answer is right for some FreeTDS version; what matters is that detection needs
    // no server and a driver that cannot be loaded gets the standard rule.
    BraceStyle style = DetectBraceStyle(FindFreeTdsDriver());
    EXPECT_TRUE(style == BraceStyle::Doubled || style == BraceStyle::Plain);
    // A driver that cannot be loaded gets the Doubled rule.
    EXPECT_EQ(DetectBraceStyle("/nonexistent/libnothing.so"), BraceStyle::Doubled);
}

TEST(ConnectionString, TlsModesAndRequiredModeUsesTheConfigSection) {
    ErpConnectionSettings settings;
    settings.Host = "sql1";
    settings.Tls = ErpTlsMode::Off;
    // With Off, the Encryption value is "off".
    EXPECT_EQ(ParseConnectionString(BuildConnectionString(settings, "FreeTDS")).find("Encryption")->second, "off");
    settings.Tls = ErpTlsMode::Require;
    // Require passes the config section name through Servername and leaves Server out.
    auto parsed = ParseConnectionString(BuildConnectionString(settings, "FreeTDS", "adrelon_erp"));
    EXPECT_EQ(parsed.find("Encryption")->second, "require");
    EXPECT_EQ(parsed.find("Servername")->second, "adrelon_erp");
    EXPECT_EQ(parsed.count("Server"), 0u); // FreeTDS refuses Server together with Servername
}

// Each case holds the input, the expected text with "?" markers, and the marker names in order of
// appearance.
struct RewriteCase {
    std::string sql;
    std::string text;
    std::vector<std::string> names;
};

TEST(RewriteNamedParameters, ReplacesNamesOutsideLiteralsIdentifiersAndComments) {
    // Names inside these are left alone: string literals (including N'' with doubled quotes),
    // double-quoted identifiers, bracket identifiers with a "]]" escape, line comments and nested
    // block comments. "::" is not a marker. A name must start with an ASCII letter or "_", so ":1"
    // and ":Ä" stay. Names keep their case, so ID and id are listed separately. An unterminated
    // literal keeps the rest of the text unchanged.
    const RewriteCase cases[] = {
        {"SELECT kKunde FROM \"dbo\".\"tKunde\" WHERE bRowversion > :LastRowversion ORDER BY bRowversion "
         "OFFSET 0 ROWS FETCH NEXT :RowCount ROWS ONLY;",
         "SELECT kKunde FROM \"dbo\".\"tKunde\" WHERE bRowversion > ? ORDER BY bRowversion "
         "OFFSET 0 ROWS FETCH NEXT ? ROWS ONLY;",
         {"LastRowversion", "RowCount"}},
        {"WHERE kKunde=:ID;", "WHERE kKunde=?;", {"ID"}},
        {"WHERE a = ':X' AND b = :Y", "WHERE a = ':X' AND b = ?", {"Y"}},
        {"WHERE a = N'it''s :X' AND b=:Y", "WHERE a = N'it''s :X' AND b=?", {"Y"}},
        {"SELECT \"col:X\", [a:b]], :c] FROM t WHERE x=:Z", "SELECT \"col:X\", [a:b]], :c] FROM t WHERE x=?", {"Z"}},
        {"SELECT 1 -- :X\n, :Y", "SELECT 1 -- :X\n, ?", {"Y"}},
        {"/* :X /* :Z */ :W */ :Y", "/* :X /* :Z */ :W */ ?", {"Y"}},
        {"GRANT SELECT ON SCHEMA::dbo TO x", "GRANT SELECT ON SCHEMA::dbo TO x", {}},
        {"SELECT :1, :_a1, :ID+:id", "SELECT :1, ?, ?+?", {"_a1", "ID", "id"}},
        {"SELECT ':X", "SELECT ':X", {}},
        {"SELECT '?' , \"?\" -- ?", "SELECT '?' , \"?\" -- ?", {}},
        {"SELECT 'ä:X', :Ä", "SELECT 'ä:X', :Ä", {}},
    };
    for (const auto& c : cases) {
        ErpSqlText rewritten = RewriteNamedParameters(c.sql);
        EXPECT_EQ(rewritten.Text, c.text) << c.sql;
        EXPECT_EQ(rewritten.MarkerNames, c.names) << c.sql;
    }
}

// A "?" outside literals, identifiers and comments is refused as a Usage error. The previous test
// shows the same character passing unchanged inside them.
TEST(RewriteNamedParameters, RefusesBareQuestionMarks) {
    try {
        RewriteNamedParameters("SELECT * FROM t WHERE a = ?");
        FAIL() << "expected an error";
    } catch (const ErpError& e) {
        EXPECT_EQ(e.Kind(), ErpErrorKind::Usage);
    }
}

// Only ASCII letters are folded, so "straße" does not match "STRASSE", and a name never matches a
// longer one.
TEST(SameSqlName, IgnoresAsciiCaseOnly) {
    EXPECT_TRUE(SameSqlName("kKunde", "KKUNDE"));
    EXPECT_FALSE(SameSqlName("kKunde", "kKunden"));
    EXPECT_FALSE(SameSqlName("straße", "STRASSE"));
}

} // namespace
} // namespace adrelon::erp
