/*
 * Turns ODBC diagnostic records into message text and an ErpErrorKind. ReadDiagnostics fetches up
 * to 20 records of a handle in UTF-16, converts them to UTF-8 and removes the component tags with
 * StripComponentTags. ClassifyDiagnostics maps SQL Server native error numbers and SQLSTATEs to a
 * kind. JoinMessages merges the messages into one line, dropping generic and repeated texts.
 * HideSecret masks a secret such as the password in any text before it is shown.
 */
#include "sync/erp/odbc_diagnostics.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>

#include "common/charset.h"

namespace adrelon::erp {

std::vector<OdbcDiagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<OdbcDiagnostic> records;
    if (handle == SQL_NULL_HANDLE) return records;
    // At most 20 records are read from a handle.
    for (SQLSMALLINT number = 1; number <= 20; ++number) {
        // Five SQLSTATE characters plus the terminator.
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::u16string message(1024, u'\0');
        SQLRETURN rc =
            SQLGetDiagRecW(handleType, handle, number, state, &native, reinterpret_cast<SQLWCHAR*>(message.data()),
                           static_cast<SQLSMALLINT>(message.size()), &length);
        // SQL_NO_DATA ends the list normally. Any other failure also stops the loop, and the
        // records read so far are kept.
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc)) break;
        // A length of at least the buffer size means the text was cut, since the terminator needs
        // one unit. Example: a length of 1500 resizes the buffer to 1501 and reads the record
        // again.
        if (length >= static_cast<SQLSMALLINT>(message.size())) {
            message.resize(static_cast<size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, number, state, &native, reinterpret_cast<SQLWCHAR*>(message.data()),
                                static_cast<SQLSMALLINT>(message.size()), &length);
            if (!SQL_SUCCEEDED(rc)) break;
        }
        // The message is trimmed to the reported length, clamped between 0 and the buffer size, so
        // a negative length gives an empty message.
        message.resize(std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), message.size()));
        OdbcDiagnostic record;
        std::u16string stateText;
        // The state stops at the first NUL, so a short or empty state gives a short string.
        for (SQLWCHAR unit : state) {
            if (unit == 0) break;
            stateText += static_cast<char16_t>(unit);
        }
        record.SqlState = common::Utf16ToUtf8(stateText);
        record.NativeError = native;
        record.Message = StripComponentTags(common::Utf16ToUtf8(message));
        records.push_back(std::move(record));
    }
    return records;
}

std::string StripComponentTags(std::string message) {
    size_t start = 0;
    // Example: "[unixODBC][FreeTDS][SQL Server]Login failed" becomes "Login failed". Only tags at
    // the very start are removed. An unclosed "[" stops the loop and is kept.
    while (start < message.size() && message[start] == '[') {
        size_t close = message.find(']', start);
        if (close == std::string::npos) break;
        start = close + 1;
    }
    message.erase(0, start);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

// The order of the passes sets priority: database, then login, then timeout or cancel, then the
// fallback. Example: records 4060 and 18456 give Database.
ErpErrorKind ClassifyDiagnostics(const std::vector<OdbcDiagnostic>& records, ErpErrorKind fallback) {
    // SQL Server follows 4060 with 18456, so the database codes go first.
    for (const auto& record : records) {
        if (record.NativeError == 4060 || record.NativeError == 911) return ErpErrorKind::Database;
    }
    for (const auto& record : records) {
        switch (record.NativeError) {
        case 18456: // login failed
        case 18452: // untrusted domain login
        case 18486: // account locked
        case 18487: // password expired
        case 18488: // password must be changed
            return ErpErrorKind::Login;
        default: break;
        }
    }
    for (const auto& record : records) {
        // HYT00 and HYT01 are ODBC timeout states, and HY008 is a cancelled operation. Within this
        // pass the first matching record decides.
        if (record.SqlState == "HYT00" || record.SqlState == "HYT01") return ErpErrorKind::Timeout;
        if (record.SqlState == "HY008") return ErpErrorKind::Cancelled;
    }
    return fallback;
}

std::string JoinMessages(const std::vector<OdbcDiagnostic>& records) {
    // The driver's generic follow-up texts add nothing when a real message is there.
    auto generic = [](const std::string& text) {
        // rfind(x, 0) == 0 tests whether the text starts with x.
        return text.rfind("Unable to connect to data source", 0) == 0 || text.rfind("Unknown error", 0) == 0;
    };
    // When every message is generic or empty, the generic ones are kept and reworded below.
    bool anySpecific = std::any_of(records.begin(), records.end(),
                                   [&](const OdbcDiagnostic& r) { return !r.Message.empty() && !generic(r.Message); });
    std::vector<std::string> seen;
    std::string joined;
    for (const auto& record : records) {
        std::string text = record.Message;
        if (anySpecific && generic(text)) continue;
        if (text.rfind("Unknown error", 0) == 0) {
            text = "The server gave no answer; the connection may have been closed";
        } else if (text.find("Adaptive Server is unavailable or does not exist") != std::string::npos) {
            text = "The server is not reachable; check the host name and port and that SQL Server accepts "
                   "TCP/IP connections (" +
                   text + ")";
        }
        // Duplicates are checked after rewording, so two raw texts that reword alike appear once.
        if (text.empty() || std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
        seen.push_back(text);
        // Example: "Login failed" and "Timeout" join as "Login failed. Timeout."
        if (text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
        if (!joined.empty()) joined += ' ';
        joined += text;
    }
    return joined;
}

std::string HideSecret(std::string text, const std::string& secret) {
    if (secret.size() < 4) return text;
    size_t position = 0;
    while ((position = text.find(secret, position)) != std::string::npos) {
        text.replace(position, secret.size(), "***");
        // The search resumes after the "***", so replacements never overlap. Example: the secret
        // "aaaa" turns "aaaaa" into "***a".
        position += 3;
    }
    return text;
}

} // namespace adrelon::erp
