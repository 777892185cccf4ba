#pragma once
// How one ERP customer or supplier becomes one contact item of the groupware server: every
// field of the item, from the rows the ERP database gave for the record.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/rpc_itemslib_types.h"
#include "common/datetime.h"
#include "common/error.h"
#include "sync/erp/erp_block_reader.h"

namespace adrelon::sync {

// Texts put into every contact; the desktop program passes its translations.
struct ContactTexts {
    std::string NoName = "Kontakt ohne Namen";                                      // the item's subject
    std::string ImportRemark = "Dieser Kontakt wurde aus der JTL Wawi importiert."; // its protocol entry
};

// What every contact of a run shares.
struct ContactContext {
    int32_t SelectedGroup = 0; // the server group the contacts go into
    int32_t UserId = 0;        // the signed-in user, stamped into the protocol entry
    ContactTexts Texts;
};

// The rows of one customer or supplier, as the ERP gives them (sync/erp).
using erp::CustomerRows;
using erp::ErpRow;
using erp::SupplierRows;

// A record that cannot be synchronised for a reason of its own (its rows are missing or
// incomplete); it is reported and passed.
class RecordError : public common::AdrelonError {
public:
    using common::AdrelonError::AdrelonError;
};

// The customer's contact. Raises RecordError "Cannot read address data for customer id "K"
// from database." without address rows; ErpError when a value cannot be read.
std::unique_ptr<api::itemslib::TRpcDetailedItem> MapCustomer(const CustomerRows& rows, const ContactContext& context);
// The supplier's contact.
std::unique_ptr<api::itemslib::TRpcDetailedItem> MapSupplier(const SupplierRows& rows, const ContactContext& context);

// Leading and trailing blanks and control characters removed.
std::string TrimText(std::string_view s);
// Every line feed, form feed, carriage return and blank removed.
std::string StripText(std::string_view s);

// A birthday as the ERP keeps it: a date or datetime column's text ("1972-03-15",
// "1972-03-15 00:00:00.000"), or text typed as "15.03.1972" (day and month may have one
// digit; a two-digit year is the latest such year not after the current one) or
// "1972-03-15"; blanks and line breaks anywhere are ignored. Anything else, and dates that
// do not exist, give 0 (no date). Independent of the user interface's language.
common::TDateTime ParseBirthday(std::string_view text);
// As above with the current year given (for two-digit years).
common::TDateTime ParseBirthday(std::string_view text, int currentYear);

} // namespace adrelon::sync
