/*
 * Converts SQL written with ":Name" markers into ODBC text with positional "?" markers, recording
 * each marker's name in order so values can be bound by position. A single left-to-right scan
 * copies quoted literals, bracketed identifiers and comments unchanged, so colons and question
 * marks inside them are never taken as markers. Names are compared ignoring ASCII letter case.
 */
#include "sync/erp/erp_sql_params.h"

#include "sync/erp/erp_error.h"

namespace adrelon::erp {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies a quoted section that starts at sql[i] and ends with `close` (doubled to escape it).
// Returns the index after it; an unterminated section runs to the end of the text.
size_t CopyQuoted(std::string_view sql, size_t i, char close, std::string& out) {
    // The opening quote is copied first; a doubled closing character, as in 'it''s', is copied and
    // the scan continues.
    out += sql[i++];
    while (i < sql.size()) {
        char c = sql[i++];
        out += c;
        if (c == close) {
            if (i < sql.size() && sql[i] == close) {
                out += sql[i++];
            } else {
                break;
            }
        }
    }
    return i;
}

// Copies a block comment (T-SQL block comments nest) starting at sql[i].
size_t CopyBlockComment(std::string_view sql, size_t i, std::string& out) {
    int depth = 0;
    while (i < sql.size()) {
        if (sql.compare(i, 2, "/*") == 0) {
            ++depth;
            out += "/*";
            i += 2;
        } else if (sql.compare(i, 2, "*/") == 0) {
            out += "*/";
            i += 2;
            if (--depth == 0) break;
        } else {
            out += sql[i++];
        }
    }
    return i;
}

} // namespace

bool SameSqlName(std::string_view a, std::string_view b) {
    // Only ASCII letters are folded; all other bytes must match exactly.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

ErpSqlText RewriteNamedParameters(std::string_view sql) {
    ErpSqlText result;
    std::string& out = result.Text;
    out.reserve(sql.size());
    size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'') {
            i = CopyQuoted(sql, i, '\'', out);
        } else if (c == '"') {
            i = CopyQuoted(sql, i, '"', out);
        } else if (c == '[') {
            i = CopyQuoted(sql, i, ']', out);
        } else if (sql.compare(i, 2, "--") == 0) {
            // The comment is copied up to its newline, which the next pass copies as plain text.
            size_t end = sql.find('\n', i);
            if (end == std::string_view::npos) end = sql.size();
            out.append(sql.substr(i, end - i));
            i = end;
        } else if (sql.compare(i, 2, "/*") == 0) {
            i = CopyBlockComment(sql, i, out);
        } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            out += "::";
            i += 2;
        } else if (c == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1])) {
            // ":ID = :id" becomes "? = ?" with names {"ID", "id"}: each use adds one entry, so
            // names line up with the output's "?" markers; a colon before a digit or blank stays
            // plain text.
            size_t end = i + 1;
            while (end < sql.size() && IsNameChar(sql[end])) ++end;
            result.MarkerNames.emplace_back(sql.substr(i + 1, end - i - 1));
            out += '?';
            i = end;
        } else if (c == '?') {
            // A bare "?" would add an unnamed positional marker and shift every later binding.
            throw ErpError(ErpErrorKind::Usage, "The SQL statement contains a \"?\" outside a text literal; values are "
                                                "passed only as named parameters (\":Name\").");
        } else {
            out += c;
            ++i;
        }
    }
    return result;
}

} // namespace adrelon::erp
