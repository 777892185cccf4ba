/*
 * Opens and closes one ODBC connection to the ERP's SQL Server and tracks the queries that share
 * it. Connect checks host and port, allocates the environment and connection handles, and builds a
 * connection string. When TLS is required, that string gets a FreeTDS TLS section and the call
 * holds a config lock. It then calls SQLDriverConnectW. On any failure both handles are released
 * and an ErpError is raised, built by ConnectFailure from the driver's diagnostic records. Queries
 * register through Attach and Detach under queriesMutex_. This lets Close free their statements
 * before disconnecting, Cancel reach them from another thread, and the destructor cut their back
 * pointers.
 */
#include "sync/erp/erp_connection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <optional>

#include "common/charset.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "sync/erp/freetds_config.h"
#include "sync/erp/odbc_connection_string.h"
#include "sync/erp/odbc_diagnostics.h"

namespace adrelon::erp {

namespace {

// Overwrites every character with zero before clearing the string. The connection strings passed
// here hold the password, and clear alone only resets the size and leaves the old characters in
// the buffer.
template <typename String> void Wipe(String& text) {
    std::fill(text.begin(), text.end(), typename String::value_type{});
    text.clear();
}

// Kinds other than Login, Database and Timeout get the generic text. The driver's details follow
// after a colon, and HideSecret is applied last to the whole text, details included, with the
// password.
std::string ConnectFailureMessage(ErpErrorKind kind, const ErpConnectionSettings& settings,
                                  const std::string& details) {
    std::string server = "SQL Server \"" + ServerDisplayName(settings) + "\"";
    std::string text;
    switch (kind) {
    case ErpErrorKind::Login:
        text = "Login to " + server + " (database \"" + settings.Database + "\") as user \"" + settings.Username +
               "\" failed";
        break;
    case ErpErrorKind::Database: text = "Cannot open database \"" + settings.Database + "\" on " + server; break;
    case ErpErrorKind::Timeout:
        text = "Connecting to " + server + " (database \"" + settings.Database + "\") timed out after " +
               SecondsText(EffectiveLoginTimeout(settings));
        break;
    default: text = "Cannot connect to " + server + " (database \"" + settings.Database + "\")"; break;
    }
    if (!details.empty()) text += ": " + details;
    return HideSecret(text, settings.Password);
}

// The error for a failed SQLDriverConnect, from the driver's diagnostic records.
ErpError ConnectFailure(const ErpConnectionSettings& settings, std::vector<OdbcDiagnostic> records) {
    // Connect is the fallback when no record classifies, and a Cancelled result is reported as
    // Connect as well.
    ErpErrorKind kind = ClassifyDiagnostics(records, ErpErrorKind::Connect);
    if (kind == ErpErrorKind::Cancelled) kind = ErpErrorKind::Connect;
    // For Database errors, records with native error 4060 or 911 move to the front, keeping their
    // relative order. Their messages then lead the details, and the first of them supplies the
    // error's SqlState and NativeError.
    if (kind == ErpErrorKind::Database) {
        std::stable_partition(records.begin(), records.end(),
                              [](const OdbcDiagnostic& r) { return r.NativeError == 4060 || r.NativeError == 911; });
    }
    std::string details = JoinMessages(records);
    // With no diagnostic records at all, the message says the driver could not be loaded.
    if (records.empty()) details = "the ODBC driver \"" + EffectiveDriver(settings) + "\" could not be loaded.";
    bool driverMissing = std::any_of(records.begin(), records.end(), [](const OdbcDiagnostic& r) {
        return r.SqlState == "IM002" || r.Message.find("Can't open lib") != std::string::npos;
    });
    // An IM002 state or a "Can't open lib" message counts as a missing driver library and adds the
    // install hint.
    if (driverMissing) details += " Is the FreeTDS ODBC driver (package tdsodbc) installed?";
    bool unreachable =
        std::any_of(records.begin(), records.end(), [](const OdbcDiagnostic& r) { return r.NativeError == 20009; });
    // The TLS hint is added only for a plain Connect failure with TLS required, no missing driver
    // and no record with native error 20009. It names the CA file when one is set, else the system
    // store, plus the host the certificate must name.
    if (kind == ErpErrorKind::Connect && settings.Tls == ErpTlsMode::Require && !driverMissing && !unreachable) {
        details += " Encryption is required: the server must offer it, and its certificate must be signed by " +
                   (settings.CaFile.empty() ? std::string("a CA of the system store")
                                            : "the CA in \"" + settings.CaFile + "\"") +
                   " and name the host \"" + settings.Host + "\".";
    }
    // SqlState and NativeError come from the first record after any reordering; they are empty and
    // 0 without records.
    return ErpError(kind, ConnectFailureMessage(kind, settings, details),
                    records.empty() ? std::string() : records.front().SqlState,
                    records.empty() ? 0 : records.front().NativeError);
}

} // namespace

ErpConnection::ErpConnection(ErpConnectionSettings settings) : settings_(std::move(settings)) {}

// Close frees every attached query's statement first. Each query then gets a null connection, so
// its destructor skips Detach and its later runs raise Usage.
ErpConnection::~ErpConnection() {
    Close();
    std::lock_guard<std::mutex> lock(queriesMutex_);
    for (ErpQuery* query : queries_) query->connection_ = nullptr;
    queries_.clear();
}

std::string ErpConnection::ServerName() const { return ServerDisplayName(settings_); }

// Returns at once when already connected. The handles stay in locals until the connect succeeds,
// so after any throw dbc_ and env_ remain null and release has freed what was allocated.
void ErpConnection::Connect() {
    if (dbc_ != nullptr) return;
    if (settings_.Host.empty()) {
        throw ErpError(ErpErrorKind::Usage,
                       "No host name is set for the ERP's SQL Server; enter it on the database settings page.");
    }
    // The port is checked here so that a bad value is reported as a settings error rather than as
    // a driver failure.
    if (settings_.Port < 1 || settings_.Port > 65535) {
        throw ErpError(ErpErrorKind::Usage,
                       "The SQL Server port " + std::to_string(settings_.Port) + " is not between 1 and 65535.");
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    auto release = [&] {
        if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
    };
    // ODBC 3 behaviour must be set on the environment before a connection handle may be allocated
    // from it.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) ||
        !SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
        !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        release();
        throw ErpError(ErpErrorKind::Connect,
                       "The ODBC driver manager could not be initialised (is unixODBC installed?).");
    }
    // The same effective login timeout bounds the login and the connection's other waits.
    // Autocommit makes each statement commit on its own.
    const auto timeout = static_cast<SQLULEN>(EffectiveLoginTimeout(settings_));
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);

    // When TLS is required, configLock holds the lock returned by PrepareFreeTdsTlsConfig. It is
    // kept until SQLDriverConnectW has returned, then released before any error handling.
    std::unique_lock<std::mutex> configLock;
    std::string text;
    // An exception from building the string is rethrown unchanged after the handles are freed.
    try {
        const std::string driver = EffectiveDriver(settings_);
        const BraceStyle style = DetectBraceStyle(driver);
        if (settings_.Tls == ErpTlsMode::Require) {
            configLock = PrepareFreeTdsTlsConfig(settings_);
            text = BuildConnectionString(settings_, driver, kFreeTdsTlsSection, style);
        } else {
            text = BuildConnectionString(settings_, driver, {}, style);
        }
    } catch (...) {
        release();
        throw;
    }
    // Both the UTF-8 and the UTF-16 copy of the connection string are wiped as soon as they are no
    // longer needed, on success and on failure.
    std::u16string wide = common::Utf8ToUtf16(text);
    Wipe(text);
    // The length is passed as SQLSMALLINT, whose maximum is 32767 units, so longer strings are
    // refused before the cast.
    if (wide.size() > 30000) {
        Wipe(wide);
        release();
        throw ErpError(ErpErrorKind::Usage, "The database connection settings are too long.");
    }
    SQLSMALLINT outLength = 0;
    SQLRETURN rc =
        SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()), static_cast<SQLSMALLINT>(wide.size()),
                          nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
    Wipe(wide);
    if (configLock.owns_lock()) configLock.unlock();
    // Diagnostics must be read from dbc before release frees it.
    if (!SQL_SUCCEEDED(rc)) {
        auto records = ReadDiagnostics(SQL_HANDLE_DBC, dbc);
        release();
        throw ConnectFailure(settings_, std::move(records));
    }
    // Only a successful connect stores the handles, which makes Connected true.
    env_ = env;
    dbc_ = dbc;
}

// Each query's statement handle is freed and nulled first, so a query allocates a new one on its
// next run. Each step checks for null, so a second call does nothing.
void ErpConnection::Close() {
    {
        std::lock_guard<std::mutex> lock(queriesMutex_);
        for (ErpQuery* query : queries_) query->FreeStatement();
    }
    if (dbc_ != nullptr) {
        SQLDisconnect(static_cast<SQLHDBC>(dbc_));
        SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc_));
        dbc_ = nullptr;
    }
    if (env_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(env_));
        env_ = nullptr;
    }
}

// Callable from any thread; queriesMutex_ keeps the list stable while each query's Cancel takes
// its own handle lock.
void ErpConnection::Cancel() {
    std::lock_guard<std::mutex> lock(queriesMutex_);
    for (ErpQuery* query : queries_) query->Cancel();
}

void ErpConnection::Attach(ErpQuery* query) {
    std::lock_guard<std::mutex> lock(queriesMutex_);
    queries_.push_back(query);
}

// Removes every occurrence of the pointer; a query that was never attached leaves the list
// unchanged.
void ErpConnection::Detach(ErpQuery* query) {
    std::lock_guard<std::mutex> lock(queriesMutex_);
    queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

} // namespace adrelon::erp
