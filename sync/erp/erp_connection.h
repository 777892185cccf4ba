#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sync/erp/erp_settings.h"

namespace adrelon::erp {

class ErpQuery;

// One ODBC connection to the ERP's SQL Server through the FreeTDS driver (DSN-less).
// Connect, run queries (ErpQuery) on one thread; Cancel may be called from any thread.
class ErpConnection {
public:
    explicit ErpConnection(ErpConnectionSettings settings);
    ~ErpConnection();
    ErpConnection(const ErpConnection&) = delete;
    ErpConnection& operator=(const ErpConnection&) = delete;

    // Connects and logs in; raises ErpError (Connect, Login, Database, Timeout,
    // Usage) with a message naming the server and database. Does nothing when connected.
    void Connect();
    // Closes the statements of all queries, then the connection. Safe to call twice.
    void Close();
    bool Connected() const { return dbc_ != nullptr; }

    // Cancels the statement that any query of this connection is running (any thread). A
    // statement that has not started yet is not affected. FreeTDS cannot take a cancel while
    // it is still writing the statement to the server (it asserts), so callers cancel a
    // statement that is waiting for its answer; the run itself never cancels one.
    void Cancel();

    const ErpConnectionSettings& Settings() const { return settings_; }
    // "host:port" for messages.
    std::string ServerName() const;

private:
    friend class ErpQuery;
    void Attach(ErpQuery* query);
    void Detach(ErpQuery* query);
    void* DbcHandle() const { return dbc_; }

    ErpConnectionSettings settings_;
    void* env_ = nullptr; // SQLHENV
    void* dbc_ = nullptr; // SQLHDBC
    std::mutex queriesMutex_;
    std::vector<ErpQuery*> queries_;
};

} // namespace adrelon::erp
