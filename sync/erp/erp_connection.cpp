#include "sync/erp/erp_connection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <optional>

#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"
#include "sync/erp/freetds_config.h"
#include "sync/erp/odbc_connection_string.h"
#include "sync/erp/odbc_diagnostics.h"
#include "sync/erp/odbc_text.h"

namespace adrelon {

namespace {

template <typename String>
void Wipe(String& text) {
  std::fill(text.begin(), text.end(), typename String::value_type{});
  text.clear();
}

std::string ConnectFailureMessage(ErpErrorKind kind, const ErpConnectionSettings& settings,
                                  const std::string& details) {
  std::string server = "SQL Server \"" + ServerDisplayName(settings) + "\"";
  std::string text;
  switch (kind) {
    case ErpErrorKind::ekLogin:
      text = "Login to " + server + " (database \"" + settings.database + "\") as user \"" +
             settings.username + "\" failed";
      break;
    case ErpErrorKind::ekDatabase:
      text = "Cannot open database \"" + settings.database + "\" on " + server;
      break;
    case ErpErrorKind::ekTimeout:
      text = "Connecting to " + server + " (database \"" + settings.database +
             "\") timed out after " + SecondsText(EffectiveLoginTimeout(settings));
      break;
    default:
      text = "Cannot connect to " + server + " (database \"" + settings.database + "\")";
      break;
  }
  if (!details.empty()) text += ": " + details;
  return HideSecret(text, settings.password);
}

// The error for a failed SQLDriverConnect, from the driver's diagnostic records.
ErpError ConnectFailure(const ErpConnectionSettings& settings, std::vector<OdbcDiagnostic> records) {
  ErpErrorKind kind = ClassifyDiagnostics(records, ErpErrorKind::ekConnect);
  if (kind == ErpErrorKind::ekCancelled) kind = ErpErrorKind::ekConnect;
  if (kind == ErpErrorKind::ekDatabase) {
    std::stable_partition(records.begin(), records.end(),
                          [](const OdbcDiagnostic& r) { return r.native_error == 4060 || r.native_error == 911; });
  }
  std::string details = JoinMessages(records);
  if (records.empty()) details = "the ODBC driver \"" + EffectiveDriver(settings) + "\" could not be loaded.";
  bool driver_missing = std::any_of(records.begin(), records.end(), [](const OdbcDiagnostic& r) {
    return r.sql_state == "IM002" || r.message.find("Can't open lib") != std::string::npos;
  });
  if (driver_missing) details += " Is the FreeTDS ODBC driver (package tdsodbc) installed?";
  bool unreachable = std::any_of(records.begin(), records.end(),
                                 [](const OdbcDiagnostic& r) { return r.native_error == 20009; });
  if (kind == ErpErrorKind::ekConnect && settings.tls == ErpTlsMode::tmRequire && !driver_missing && !unreachable) {
    details += " Encryption is required: the server must offer it, and its certificate must be signed by " +
               (settings.ca_file.empty() ? std::string("a CA of the system store")
                                         : "the CA in \"" + settings.ca_file + "\"") +
               " and name the host \"" + settings.host + "\".";
  }
  return ErpError(kind, ConnectFailureMessage(kind, settings, details),
                  records.empty() ? std::string() : records.front().sql_state,
                  records.empty() ? 0 : records.front().native_error);
}

}  // namespace

ErpConnection::ErpConnection(ErpConnectionSettings settings) : settings_(std::move(settings)) {}

ErpConnection::~ErpConnection() {
  Close();
  std::lock_guard<std::mutex> lock(queries_mutex_);
  for (ErpQuery* query : queries_) query->connection_ = nullptr;
  queries_.clear();
}

std::string ErpConnection::ServerName() const { return ServerDisplayName(settings_); }

void ErpConnection::Connect() {
  if (dbc_ != nullptr) return;
  if (settings_.host.empty()) {
    throw ErpError(ErpErrorKind::ekUsage,
                   "No host name is set for the ERP's SQL Server; enter it on the database settings page.");
  }
  if (settings_.port < 1 || settings_.port > 65535) {
    throw ErpError(ErpErrorKind::ekUsage, "The SQL Server port " + std::to_string(settings_.port) +
                                              " is not between 1 and 65535.");
  }

  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  auto release = [&] {
    if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  };
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)) ||
      !SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    release();
    throw ErpError(ErpErrorKind::ekConnect,
                   "The ODBC driver manager could not be initialised (is unixODBC installed?).");
  }
  const auto timeout = static_cast<SQLULEN>(EffectiveLoginTimeout(settings_));
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
  SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);

  std::unique_lock<std::mutex> config_lock;
  std::string text;
  try {
    const std::string driver = EffectiveDriver(settings_);
    const BraceStyle style = DetectBraceStyle(driver);
    if (settings_.tls == ErpTlsMode::tmRequire) {
      config_lock = PrepareFreeTdsTlsConfig(settings_);
      text = BuildConnectionString(settings_, driver, kFreeTdsTlsSection, style);
    } else {
      text = BuildConnectionString(settings_, driver, {}, style);
    }
  } catch (...) {
    release();
    throw;
  }
  std::u16string wide = Utf8ToUtf16(text);
  Wipe(text);
  if (wide.size() > 30000) {
    Wipe(wide);
    release();
    throw ErpError(ErpErrorKind::ekUsage, "The database connection settings are too long.");
  }
  SQLSMALLINT out_length = 0;
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                   static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, &out_length,
                                   SQL_DRIVER_NOPROMPT);
  Wipe(wide);
  if (config_lock.owns_lock()) config_lock.unlock();
  if (!SQL_SUCCEEDED(rc)) {
    auto records = ReadDiagnostics(SQL_HANDLE_DBC, dbc);
    release();
    throw ConnectFailure(settings_, std::move(records));
  }
  env_ = env;
  dbc_ = dbc;
}

void ErpConnection::Close() {
  {
    std::lock_guard<std::mutex> lock(queries_mutex_);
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

void ErpConnection::Cancel() {
  std::lock_guard<std::mutex> lock(queries_mutex_);
  for (ErpQuery* query : queries_) query->Cancel();
}

void ErpConnection::Attach(ErpQuery* query) {
  std::lock_guard<std::mutex> lock(queries_mutex_);
  queries_.push_back(query);
}

void ErpConnection::Detach(ErpQuery* query) {
  std::lock_guard<std::mutex> lock(queries_mutex_);
  queries_.erase(std::remove(queries_.begin(), queries_.end(), query), queries_.end());
}

}  // namespace adrelon
