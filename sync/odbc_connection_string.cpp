/*
 * Builds the DSN-less ODBC connection string from the settings. Every value, fixed ones included,
 * goes through BraceQuote, so separators inside a value never end it early.
 */
#include "sync/odbc_connection_string.h"

#include "sync/erp_error.h"

namespace adrelon {

// Example: a}b becomes {a}}b}. Only "}" is doubled; "{", ";" and "=" are copied as they are.
std::string BraceQuote(std::string_view value) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted += '{';
  for (char c : value) {
    if (c == '\0') {
      throw ErpError(ErpErrorKind::ekUsage,
                     "A database connection setting contains a NUL character.");
    }
    quoted += c;
    if (c == '}') quoted += '}';
  }
  quoted += '}';
  return quoted;
}

std::string BuildConnectionString(const ErpConnectionSettings& settings, std::string_view driver,
                                  std::string_view free_tds_section) {
  std::string text;
  auto add = [&text](std::string_view key, std::string_view value) {
    text += key;
    text += '=';
    text += BraceQuote(value);
    text += ';';
  };
  add("Driver", driver);
  // Exactly one of Server and Servername is written; an empty section means the host is taken from
  // settings.
  if (free_tds_section.empty()) {
    add("Server", settings.host);
  } else {
    add("Servername", free_tds_section);
  }
  // The port is written in decimal and braced like every other value.
  add("Port", std::to_string(settings.port));
  add("Database", settings.database);
  add("UID", settings.username);
  add("PWD", settings.password);
  add("TDS_Version", "7.4");
  add("ClientCharset", "UTF-8");
  add("Encryption", TlsModeName(settings.tls));
  add("APP", "Adrelon");
  return text;
}

}  // namespace adrelon
