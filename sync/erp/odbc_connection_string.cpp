/*
 * Builds ODBC connection strings for the FreeTDS driver with every value in braces, and finds out
 * once per driver which brace rule that driver follows. BuildConnectionString passes each key and
 * value through BraceQuote in the style the caller got from DetectBraceStyle. DetectBraceStyle
 * connects with a malformed probe value, reads the driver's answer through ReadDiagnostics, and
 * caches the result under a mutex.
 */
#include "sync/erp/odbc_connection_string.h"

#include <sql.h>
#include <sqlext.h>

#include <map>
#include <mutex>

#include "sync/erp/erp_error.h"
#include "sync/erp/odbc_diagnostics.h"

namespace adrelon::erp {

std::string BraceQuote(std::string_view value, BraceStyle style, std::string_view what) {
    // Example: the password "a};b" would end at "a" in Plain style, and "b" would start a new key.
    if (style == BraceStyle::Plain && value.find("};") != std::string_view::npos) {
        throw ErpError(ErpErrorKind::Usage,
                       "The database " + std::string(what) +
                           " contains \"};\", which the installed FreeTDS driver (before version 1.4) "
                           "cannot accept; change it or update FreeTDS.");
    }
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '{';
    for (char c : value) {
        if (c == '\0') {
            throw ErpError(ErpErrorKind::Usage, "A database connection setting contains a NUL character.");
        }
        quoted += c;
        // Example: "a}b" becomes "{a}}b}" in Doubled style. In Plain style it stays "{a}b}", which
        // reads back whole because no ";" follows the inner "}".
        if (c == '}' && style == BraceStyle::Doubled) quoted += '}';
    }
    quoted += '}';
    return quoted;
}

std::string BuildConnectionString(const ErpConnectionSettings& settings, std::string_view driver,
                                  std::string_view freeTdsSection, BraceStyle style) {
    std::string text;
    // `what` only names the value in the Plain-style "};" error. It defaults to "setting".
    auto add = [&text, style](std::string_view key, std::string_view value, std::string_view what = "setting") {
        text += key;
        text += '=';
        text += BraceQuote(value, style, what);
        text += ';';
    };
    add("Driver", driver);
    // With a section, the host, instance and CA settings come from the file written by
    // PrepareFreeTdsTlsConfig.
    if (freeTdsSection.empty()) {
        add("Server", settings.Host);
    } else {
        add("Servername", freeTdsSection);
    }
    add("Port", std::to_string(settings.Port));
    add("Database", settings.Database, "name");
    add("UID", settings.Username, "user name");
    add("PWD", settings.Password, "password");
    add("TDS_Version", "7.4");
    add("ClientCharset", "UTF-8");
    add("Encryption", TlsModeName(settings.Tls));
    add("APP", "Adrelon");
    return text;
}

BraceStyle DetectBraceStyle(const std::string& driver) {
    // The mutex is held for the whole probe, so each driver is probed at most once, and concurrent
    // callers wait for the answer.
    static std::mutex mutex;
    static std::map<std::string, BraceStyle> known;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = known.find(driver); it != known.end()) return it->second;

    // Doubled stays the answer when the ODBC handles cannot be allocated.
    BraceStyle style = BraceStyle::Doubled;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) &&
        SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) &&
        SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        // Both parsers stop before any network traffic: the unescaping one at the lone "}",
        // the other one because no server is named.
        std::string probe = "Driver=" + BraceQuote(driver) + ";APP={probe}x};";
        SQLRETURN rc =
            SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(probe.data()),
                             static_cast<SQLSMALLINT>(probe.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (SQL_SUCCEEDED(rc)) {
            SQLDisconnect(dbc);
        } else {
            auto records = ReadDiagnostics(SQL_HANDLE_DBC, dbc);
            // A failure with no records, IM002, or unixODBC's "Can't open lib" means the driver
            // was not loaded, so nothing was learned.
            bool loaded = !records.empty();
            bool syntaxError = false;
            for (const auto& record : records) {
                if (record.SqlState == "IM002" || record.Message.find("Can't open lib") != std::string::npos)
                    loaded = false;
                // "yntax error" matches both "Syntax error" and "syntax error".
                if (record.Message.find("yntax error") != std::string::npos) syntaxError = true;
            }
            if (loaded && !syntaxError) style = BraceStyle::Plain;
        }
    }
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    // A driver that could not be loaded is also cached as Doubled, so it is not probed again in
    // this process.
    known[driver] = style;
    return style;
}

} // namespace adrelon::erp
