#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace adrelon::erp {

// Statement text with its named parameters replaced by ODBC markers.
struct ErpSqlText {
    std::string Text;                     // ":Name" replaced by "?"
    std::vector<std::string> MarkerNames; // the name behind each "?", in order (may repeat)
};

// Replaces every ":Name" (a letter or "_" after the colon, then letters, digits, "_") by "?".
// Text inside '...' and N'...' literals, "..." and [...] identifiers and comments stays as
// it is, and so does "::". A "?" of the caller's own outside those is refused with
// ErpError (Usage), so every marker has a name and a typed value.
ErpSqlText RewriteNamedParameters(std::string_view sql);

// Whether two names are equal ignoring ASCII letter case, as SQL Server compares names.
bool SameSqlName(std::string_view a, std::string_view b);

} // namespace adrelon::erp
