/*
 * Runs one SQL statement at a time on an ODBC statement handle of an ErpConnection and holds its
 * result. SetSQL rewrites named parameters into markers and registers each name once, and the
 * SetParam calls fill in the values. Execute or ExecuteEach then binds the values, runs the text,
 * reads the first result set that has columns and drains the rest of the batch. Execute keeps all
 * rows for First, Next and Fields, while ExecuteEach refills one row and calls back for each row.
 * Every ODBC failure goes through ThrowStatementError, which clears the result and resets the
 * handle; Cancel may come from another thread and is guarded by handleMutex_.
 */
#include "sync/erp/erp_query.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <array>

#include "common/charset.h"
#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/odbc_diagnostics.h"

namespace adrelon::erp {

namespace {

// Caps a single binary or text cell while it is fetched; text is measured at two bytes per UTF-16
// unit.
constexpr size_t kMaxCellBytes = 64u * 1024u * 1024u;

// Chooses the C type each column is fetched as; any type not listed is read as text.
ErpFieldType FieldTypeOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return ErpFieldType::Integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return ErpFieldType::Float;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return ErpFieldType::Binary;
    default: return ErpFieldType::Text;
    }
}

} // namespace

// Registers with the connection so that its Close and Cancel reach this query.
ErpQuery::ErpQuery(ErpConnection& connection) : connection_(&connection) { connection.Attach(this); }

// Detaches first so the connection's Cancel no longer sees this query, then frees the handle. A
// null connection means the connection is already destroyed.
ErpQuery::~ErpQuery() {
    if (connection_ != nullptr) connection_->Detach(this);
    FreeStatement();
}

// Also called by the connection's Close; the lock keeps Cancel from using the handle while it is
// freed.
void ErpQuery::FreeStatement() {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (stmt_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(stmt_));
        stmt_ = nullptr;
    }
}

// Allocates the statement lazily and keeps it across executions. After the connection's Close has
// freed it, the next call allocates a fresh one on the current connection handle.
void* ErpQuery::EnsureStatement() {
    if (connection_ == nullptr || !connection_->Connected()) {
        throw ErpError(ErpErrorKind::Usage, "The ERP database connection is not open.");
    }
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (stmt_ == nullptr) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        auto dbc = static_cast<SQLHDBC>(connection_->DbcHandle());
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            auto records = ReadDiagnostics(SQL_HANDLE_DBC, dbc);
            throw ErpError(ErpErrorKind::Statement,
                           "Cannot prepare a statement on " + StatementContext() + ": " + JoinMessages(records));
        }
        stmt_ = stmt;
    }
    return stmt_;
}

std::string ErpQuery::StatementContext() const {
    if (connection_ == nullptr) return "the ERP database";
    return "SQL Server \"" + connection_->ServerName() + "\", database \"" + connection_->Settings().Database + "\"";
}

// The rewrite runs before sql_ and prepared_ are assigned, so both change together. A name used by
// several markers gets one parameter, compared as SQL names, and every value starts unset.
void ErpQuery::SetSQL(std::string_view sql) {
    Close();
    ErpSqlText prepared = RewriteNamedParameters(sql);
    sql_ = std::string(sql);
    prepared_ = std::move(prepared);
    params_.clear();
    for (const auto& name : prepared_.MarkerNames) {
        bool known =
            std::any_of(params_.begin(), params_.end(), [&](const Param& p) { return SameSqlName(p.Name, name); });
        if (!known) params_.push_back(Param{name, std::monostate{}});
    }
}

std::vector<std::string> ErpQuery::ParamNames() const {
    std::vector<std::string> names;
    for (const auto& param : params_) names.push_back(param.Name);
    return names;
}

// An unknown name is a caller error (Usage), raised both by the setters and while binding.
ErpQuery::Param& ErpQuery::ParamFor(std::string_view name) {
    for (auto& param : params_) {
        if (SameSqlName(param.Name, name)) return param;
    }
    throw ErpError(ErpErrorKind::Usage, "The SQL statement has no parameter \":" + std::string(name) + "\".");
}

void ErpQuery::SetParamInt32(std::string_view name, std::int32_t value) { ParamFor(name).Value = value; }

void ErpQuery::SetParamInt64(std::string_view name, std::int64_t value) { ParamFor(name).Value = value; }

// Strings are held as UTF-16 because they are bound as wide characters.
void ErpQuery::SetParamString(std::string_view name, std::string_view value) {
    ParamFor(name).Value = common::Utf8ToUtf16(value);
}

// Resets the result and, under the handle lock, closes any open cursor and unbinds the parameters.
// The handle itself stays allocated for reuse.
void ErpQuery::Close() {
    columns_.clear();
    rows_.clear();
    current_ = 0;
    eof_ = true;
    active_ = false;
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (stmt_ != nullptr) {
        SQLFreeStmt(static_cast<SQLHSTMT>(stmt_), SQL_CLOSE);
        SQLFreeStmt(static_cast<SQLHSTMT>(stmt_), SQL_RESET_PARAMS);
    }
}

// Reads the diagnostics before the SQLFreeStmt calls, since a later call on the handle clears
// them. A pending cancel request overrides what the diagnostics say. Any kind other than Timeout
// or Cancelled is reported as Statement.
void ErpQuery::ThrowStatementError(void* stmt, const char* fallbackDetails) {
    columns_.clear();
    rows_.clear();
    current_ = 0;
    eof_ = true;
    active_ = false;
    auto records = ReadDiagnostics(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(stmt));
    ErpErrorKind kind = ClassifyDiagnostics(records, ErpErrorKind::Statement);
    if (cancelRequested_) kind = ErpErrorKind::Cancelled;
    executing_ = false;
    std::string details = JoinMessages(records);
    if (details.empty()) details = fallbackDetails;
    std::string text;
    switch (kind) {
    case ErpErrorKind::Timeout:
        text = "The SQL statement on " + StatementContext() + " did not finish within " +
               SecondsText(EffectiveQueryTimeout(connection_->Settings()));
        break;
    case ErpErrorKind::Cancelled: text = "The SQL statement on " + StatementContext() + " was cancelled"; break;
    default:
        kind = ErpErrorKind::Statement;
        text = "SQL statement failed on " + StatementContext();
        break;
    }
    text += ": " + details;
    text = HideSecret(text, connection_->Settings().Password);
    // Leave the handle ready for the next statement.
    SQLFreeStmt(static_cast<SQLHSTMT>(stmt), SQL_CLOSE);
    SQLFreeStmt(static_cast<SQLHSTMT>(stmt), SQL_RESET_PARAMS);
    throw ErpError(kind, text, records.empty() ? std::string() : records.front().SqlState,
                   records.empty() ? 0 : records.front().NativeError);
}

void ErpQuery::Execute() { ExecuteWith(nullptr); }

// The callback pass leaves the single reused row in place, so it is dropped here; Fields
// afterwards raises for lack of rows.
void ErpQuery::ExecuteEach(const std::function<void()>& onRow) {
    ExecuteWith(&onRow);
    rows_.clear();
    current_ = 0;
    eof_ = true;
}

// All values are checked before anything is sent. They are then bound in marker order, one binding
// per marker even when a name repeats.
void ErpQuery::ExecuteWith(const std::function<void()>* onRow) {
    Close();
    if (sql_.empty()) throw ErpError(ErpErrorKind::Usage, "No SQL statement is set.");
    for (const auto& param : params_) {
        if (std::holds_alternative<std::monostate>(param.Value)) {
            throw ErpError(ErpErrorKind::Usage, "The parameter \":" + param.Name + "\" has no value.");
        }
    }
    auto stmt = static_cast<SQLHSTMT>(EnsureStatement());
    // The effective query timeout is set on each run, so a changed setting takes effect on the
    // next statement.
    const auto timeout = static_cast<SQLULEN>(EffectiveQueryTimeout(connection_->Settings()));
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);

    // One bound buffer per marker; the vector is not resized while bound.
    struct Bound {
        std::int32_t Int32 = 0;
        std::int64_t Int64 = 0;
        std::u16string Text;
        SQLLEN Indicator = 0;
    };
    // ODBC reads bound addresses only at execute time, so each value is copied into this vector.
    // The vector lives until SQLExecDirectW and the result loop are done.
    std::vector<Bound> bound(prepared_.MarkerNames.size());
    for (size_t i = 0; i < bound.size(); ++i) {
        const Param& param = ParamFor(prepared_.MarkerNames[i]);
        Bound& b = bound[i];
        auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_ERROR;
        if (const auto* v32 = std::get_if<std::int32_t>(&param.Value)) {
            b.Int32 = *v32;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &b.Int32, 0, nullptr);
        } else if (const auto* v64 = std::get_if<std::int64_t>(&param.Value)) {
            b.Int64 = *v64;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &b.Int64, 0, nullptr);
        } else if (const auto* text = std::get_if<std::u16string>(&param.Value)) {
            // Text is sent with its byte length, so 5 UTF-16 units give an indicator of 10. The
            // column size is at least 1, so an empty string still binds. Above 4000 units, the
            // nvarchar limit, the long wide type is used.
            b.Text = *text;
            b.Indicator = static_cast<SQLLEN>(b.Text.size() * sizeof(char16_t));
            SQLULEN columnSize = std::max<SQLULEN>(1, b.Text.size());
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                  columnSize > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR, columnSize, 0, b.Text.data(),
                                  b.Indicator, &b.Indicator);
        }
        // rc starts as SQL_ERROR, so a value of none of the three bound types also fails here.
        if (!SQL_SUCCEEDED(rc)) ThrowStatementError(stmt, "a parameter could not be bound");
    }

    std::u16string text = common::Utf8ToUtf16(prepared_.Text);
    // Resetting the flag and setting executing_ right before the call lets Cancel act only for
    // this statement.
    cancelRequested_ = false;
    executing_ = true;
    SQLRETURN rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA, as from a statement that affected no rows, counts as success with an empty
    // result.
    if (rc == SQL_NO_DATA) {
        executing_ = false;
        active_ = true;
        return;
    }
    if (!SQL_SUCCEEDED(rc)) ThrowStatementError(stmt, "the statement failed");

    // Take the first result set that has columns; run through the rest so that errors
    // raised later in the batch are not lost.
    bool taken = false;
    for (;;) {
        SQLSMALLINT count = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &count))) ThrowStatementError(stmt, "the result could not be read");
        // Only the first result set with columns is fetched; SQLMoreResults skips later sets
        // without reading their rows.
        if (count > 0 && !taken) {
            FetchResult(stmt, onRow);
            taken = true;
        }
        rc = SQLMoreResults(stmt);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) ThrowStatementError(stmt, "the statement failed");
    }
    executing_ = false;
    // All rows are already held or handed to the callback, so the cursor is closed and parameters
    // reset at once.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    active_ = true;
    current_ = 0;
    eof_ = rows_.empty();
}

// Also drops the previous rows, since they belong to the old column layout. The result of
// SQLNumResultCols is not checked, because ExecuteWith has just called it successfully.
void ErpQuery::FetchColumns(void* handle) {
    auto stmt = static_cast<SQLHSTMT>(handle);
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt, &count);
    columns_.clear();
    rows_.clear();
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
        std::array<SQLWCHAR, 256> name{};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        if (!SQL_SUCCEEDED(SQLDescribeColW(stmt, i, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                                           &type, &size, &digits, &nullable))) {
            ThrowStatementError(stmt, "the result's columns could not be read");
        }
        std::u16string wide;
        for (SQLSMALLINT k = 0; k < nameLength && k < static_cast<SQLSMALLINT>(name.size()); ++k) {
            wide += static_cast<char16_t>(name[static_cast<size_t>(k)]);
        }
        columns_.push_back(ErpColumn{common::Utf16ToUtf8(wide), FieldTypeOf(type)});
    }
}

// Without a callback, each row is fetched into its own vector. With one, a single row vector is
// refilled on each SQLFetch, and the callback reads it through Fields with current_ at 0.
void ErpQuery::FetchResult(void* handle, const std::function<void()>* onRow) {
    auto stmt = static_cast<SQLHSTMT>(handle);
    FetchColumns(stmt);
    if (onRow == nullptr) {
        for (;;) {
            SQLRETURN rc = SQLFetch(stmt);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) ThrowStatementError(stmt, "the rows could not be fetched");
            std::vector<ErpValue> row(columns_.size());
            FetchRow(stmt, row);
            rows_.push_back(std::move(row));
        }
        return;
    }
    // One row at a time, its buffers reused; what the callback raises ends the statement.
    rows_.assign(1, std::vector<ErpValue>(columns_.size()));
    current_ = 0;
    eof_ = false;
    for (;;) {
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) ThrowStatementError(stmt, "the rows could not be fetched");
        FetchRow(stmt, rows_.front());
        try {
            (*onRow)();
        } catch (...) {
            executing_ = false;
            columns_.clear();
            rows_.clear();
            eof_ = true;
            SQLFreeStmt(stmt, SQL_CLOSE);
            SQLFreeStmt(stmt, SQL_RESET_PARAMS);
            throw;
        }
    }
    rows_.clear();
    eof_ = true;
}

// Columns are read left to right with SQLGetData, as drivers may require increasing column
// numbers. A NULL indicator stores monostate in place of any earlier value.
void ErpQuery::FetchRow(void* handle, std::vector<ErpValue>& row) {
    auto stmt = static_cast<SQLHSTMT>(handle);
    SQLRETURN rc = SQL_SUCCESS;
    for (size_t c = 0; c < columns_.size(); ++c) {
        auto number = static_cast<SQLUSMALLINT>(c + 1);
        SQLLEN indicator = 0;
        switch (columns_[c].Type) {
        case ErpFieldType::Integer: {
            SQLBIGINT value = 0;
            rc = SQLGetData(stmt, number, SQL_C_SBIGINT, &value, sizeof value, &indicator);
            if (!SQL_SUCCEEDED(rc)) ThrowStatementError(stmt, "a value could not be read");
            if (indicator != SQL_NULL_DATA)
                row[c] = static_cast<std::int64_t>(value);
            else
                row[c] = std::monostate{};
            break;
        }
        case ErpFieldType::Float: {
            double value = 0;
            rc = SQLGetData(stmt, number, SQL_C_DOUBLE, &value, sizeof value, &indicator);
            if (!SQL_SUCCEEDED(rc)) ThrowStatementError(stmt, "a value could not be read");
            if (indicator != SQL_NULL_DATA)
                row[c] = value;
            else
                row[c] = std::monostate{};
            break;
        }
        case ErpFieldType::Binary: {
            // A reused row keeps its buffer.
            auto* held = std::get_if<std::vector<std::uint8_t>>(&row[c]);
            std::vector<std::uint8_t> bytes = held ? std::move(*held) : std::vector<std::uint8_t>();
            bytes.clear();
            std::array<std::uint8_t, 1024> chunk{};
            bool isNull = false;
            for (;;) {
                rc = SQLGetData(stmt, number, SQL_C_BINARY, chunk.data(), chunk.size(), &indicator);
                if (rc == SQL_NO_DATA) break;
                if (!SQL_SUCCEEDED(rc)) ThrowStatementError(stmt, "a value could not be read");
                if (indicator == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                // The indicator holds the bytes still remaining before this call; when it is
                // unknown or larger than the chunk, the chunk is full. So 2500 bytes arrive as
                // 1024, 1024 and 452.
                size_t got = (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(chunk.size()))
                                 ? chunk.size()
                                 : static_cast<size_t>(indicator);
                bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
                if (bytes.size() > kMaxCellBytes) ThrowStatementError(stmt, "a value is larger than 64 MiB");
                // SQL_SUCCESS marks the last piece; SQL_SUCCESS_WITH_INFO means more data follows.
                if (rc == SQL_SUCCESS) break;
            }
            if (!isNull)
                row[c] = std::move(bytes);
            else
                row[c] = std::monostate{};
            break;
        }
        case ErpFieldType::Text: {
            std::array<SQLWCHAR, 2048> chunk;
            constexpr size_t kUnits = chunk.size() - 1; // one unit for the terminator
            bool isNull = false;
            bool whole = true; // the value came in one piece: converted straight from the chunk
            std::u16string text;
            for (;;) {
                rc = SQLGetData(stmt, number, SQL_C_WCHAR, chunk.data(),
                                static_cast<SQLLEN>(chunk.size() * sizeof(SQLWCHAR)), &indicator);
                if (rc == SQL_NO_DATA) break;
                if (!SQL_SUCCEEDED(rc)) ThrowStatementError(stmt, "a value could not be read");
                if (indicator == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                // The indicator is in bytes and is halved to units, at most 2047 per call. So 5000
                // units arrive as 2047, 2047 and 906.
                size_t units = (indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > kUnits)
                                   ? kUnits
                                   : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
                // A value that fits in the first call is converted straight from the chunk. Longer
                // ones accumulate in text and are converted once at the end, so a surrogate pair
                // split across pieces still converts as a whole.
                if (rc == SQL_SUCCESS && whole) {
                    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
                    row[c] = common::Utf16ToUtf8(
                        std::u16string_view(reinterpret_cast<const char16_t*>(chunk.data()), units));
                    break;
                }
                whole = false;
                text.append(reinterpret_cast<const char16_t*>(chunk.data()), units);
                if (text.size() * 2 > kMaxCellBytes) ThrowStatementError(stmt, "a value is larger than 64 MiB");
                if (rc == SQL_SUCCESS) break;
            }
            if (isNull)
                row[c] = std::monostate{};
            else if (!whole || rc == SQL_NO_DATA)
                row[c] = common::Utf16ToUtf8(text);
            break;
        }
        }
    }
}

// With no rows, as after ExecuteEach or an empty result, gives one NULL per column.
std::vector<ErpValue> ErpQuery::CurrentValues() const {
    if (rows_.empty()) return std::vector<ErpValue>(columns_.size());
    return rows_[current_];
}

// Moves the rows out without copying; the columns stay, so names can still be looked up.
std::vector<std::vector<ErpValue>> ErpQuery::TakeRows() {
    std::vector<std::vector<ErpValue>> rows = std::move(rows_);
    rows_.clear();
    current_ = 0;
    eof_ = true;
    return rows;
}

void ErpQuery::First() {
    current_ = 0;
    eof_ = rows_.empty();
}

// Next on the last row sets eof_ but keeps current_ there, so Fields still reads the last row.
void ErpQuery::Next() {
    if (current_ + 1 < rows_.size()) {
        ++current_;
    } else {
        eof_ = true;
    }
}

int ErpQuery::FindField(std::string_view name) const { return FindColumn(columns_, name); }

ErpField ErpQuery::FieldByName(std::string_view name) const {
    int index = FindField(name);
    if (index < 0) {
        throw ErpError(ErpErrorKind::Usage, "The result has no field \"" + std::string(name) + "\".");
    }
    return Fields(index);
}

// The returned field points into columns_ and rows_, so the next Execute, Close, SetSQL or
// TakeRows leaves it dangling.
ErpField ErpQuery::Fields(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= columns_.size()) {
        throw ErpError(ErpErrorKind::Usage, "The result has no field number " + std::to_string(index) + " (it has " +
                                                std::to_string(columns_.size()) + ").");
    }
    if (rows_.empty()) {
        throw ErpError(ErpErrorKind::Usage, "The result has no rows; field \"" +
                                                columns_[static_cast<size_t>(index)].Name + "\" has no value.");
    }
    return ErpField(columns_[static_cast<size_t>(index)], rows_[current_][static_cast<size_t>(index)]);
}

// Acts only while a statement is executing. The flag makes ThrowStatementError report Cancelled
// whatever the driver's diagnostics say.
void ErpQuery::Cancel() {
    std::lock_guard<std::mutex> lock(handleMutex_);
    if (stmt_ != nullptr && executing_) {
        cancelRequested_ = true;
        SQLCancel(static_cast<SQLHSTMT>(stmt_));
    }
}

} // namespace adrelon::erp
