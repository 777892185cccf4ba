#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sync/erp/erp_field.h"
#include "sync/erp/erp_sql_params.h"

namespace adrelon::erp {

class ErpConnection;

// A statement on an ErpConnection: set the SQL text with named parameters (":ID"), set the
// parameters' values, Execute, then read RecordCount and the fields of the current row and
// step with Next. One query object serves statement after statement. Values are always
// sent as typed parameters, never as SQL text.
class ErpQuery {
public:
    explicit ErpQuery(ErpConnection& connection);
    ~ErpQuery();
    ErpQuery(const ErpQuery&) = delete;
    ErpQuery& operator=(const ErpQuery&) = delete;

    // New statement text; discards the previous result and all parameter values.
    // Raises ErpError (Usage) for a "?" outside literals.
    void SetSQL(std::string_view sql);
    const std::string& SQL() const { return sql_; }
    // Names of the statement's parameters, each once, in order of first use.
    std::vector<std::string> ParamNames() const;

    // Parameter values by name (any letter case); an unknown name raises ErpError (Usage).
    void SetParamInt32(std::string_view name, std::int32_t value);
    void SetParamInt64(std::string_view name, std::int64_t value);
    void SetParamString(std::string_view name, std::string_view value);

    // Runs the statement and fetches all rows of its first result set; the first row becomes
    // the current row. Raises ErpError (Statement, Timeout, Cancelled, Usage).
    void Execute();
    // Runs the statement and makes each row of its first result set the current row in turn,
    // calling onRow for it without keeping the rows before it: for long results read into
    // something smaller than rows. Afterwards the query holds no result. Raises as Execute,
    // and passes on what onRow raises (the rest of the result is then discarded).
    void ExecuteEach(const std::function<void()>& onRow);
    // Discards the result (also done by SetSQL and Execute).
    void Close();
    bool Active() const { return active_; }

    // Number of rows of the result; exact, as all rows are fetched at once.
    int RecordCount() const { return static_cast<int>(rows_.size()); }
    // Index (0-based) of the current row.
    int RecNo() const { return static_cast<int>(current_); }
    // True when the result has no rows or Next went past the last row.
    bool Eof() const { return eof_; }
    void First();
    // Moves to the next row; on the last row it stays there and Eof becomes true.
    void Next();

    int FieldCount() const { return static_cast<int>(columns_.size()); }
    const std::vector<ErpColumn>& Columns() const { return columns_; }
    // The current row's field of that name (the first one when a join repeats a name; any
    // letter case). Raises ErpError (Usage) for an unknown name or when there is no row.
    ErpField FieldByName(std::string_view name) const;
    // The current row's field at a 0-based position.
    ErpField Fields(int index) const;
    // Position of a field, or -1.
    int FindField(std::string_view name) const;
    // A copy of the current row's values (NULL when there is no row).
    std::vector<ErpValue> CurrentValues() const;
    // Moves all rows of the result out; the query is left without rows.
    std::vector<std::vector<ErpValue>> TakeRows();

    // Cancels the running Execute from another thread; it then raises Cancelled (against a
    // server that answers nothing at all, once the query timeout has passed).
    void Cancel();

private:
    friend class ErpConnection;
    struct Param {
        std::string Name;
        std::variant<std::monostate, std::int32_t, std::int64_t, std::u16string> Value;
    };

    void FreeStatement();
    void* EnsureStatement();
    Param& ParamFor(std::string_view name);
    [[noreturn]] void ThrowStatementError(void* stmt, const char* fallbackDetails);
    void ExecuteWith(const std::function<void()>* onRow);
    void FetchColumns(void* stmt);
    void FetchRow(void* stmt, std::vector<ErpValue>& row);
    void FetchResult(void* stmt, const std::function<void()>* onRow);
    std::string StatementContext() const;

    ErpConnection* connection_;
    std::mutex handleMutex_; // guards stmt_ against Cancel from another thread
    std::atomic<bool> executing_{false};
    std::atomic<bool> cancelRequested_{false}; // Cancel arrived while executing
    void* stmt_ = nullptr;                     // SQLHSTMT
    std::string sql_;
    ErpSqlText prepared_;
    std::vector<Param> params_;
    std::vector<ErpColumn> columns_;
    std::vector<std::vector<ErpValue>> rows_;
    size_t current_ = 0;
    bool eof_ = true;
    bool active_ = false;
};

} // namespace adrelon::erp
