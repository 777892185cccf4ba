/*
 * Builds one groupware contact item from the rows of an ERP customer or supplier. MapCustomer and
 * MapSupplier both start from NewContact's header fields, then fill names, address and
 * communication links, user fields, contact-person links, bank fields and a protocol entry, in
 * that order. The anonymous helpers trim and strip the column texts and add links only for
 * non-empty values. ParseBirthday turns the ERP's birthday text into a date value, with 0 for
 * anything it cannot read.
 */
#include "sync/contact_mapping.h"

#include <cctype>
#include <ctime>

#include "common/format.h"
#include "common/text.h"

namespace adrelon::sync {

using namespace api::itemslib;

namespace {

// The same template goes into every contact; no name is filled in here.
constexpr std::string_view kSalutation = "Hallo [$Item.Recipients.Firstname] [$Item.Recipients.Lastname]";

std::string Decimal(int64_t v) { return std::to_string(v); }

// Header fields every contact carries.
std::unique_ptr<TRpcDetailedItem> NewContact(const ContactContext& context) {
    auto item = std::make_unique<TRpcDetailedItem>();
    item->Kind = ikContact;
    item->GroupRef = context.SelectedGroup;
    item->State = isDone;
    item->Priority = ipNormal;
    item->Flags = TRpcItemFlags{ifRead};
    // Every contact starts with the context's no-name text as its subject; nothing in this file
    // replaces it.
    item->Subject = context.Texts.NoName;
    return item;
}

TRpcContactSex SexOf(std::string_view salutation) {
    const std::string lower = common::LowerCaseAscii(TrimText(salutation));
    // "herr" is tested first, so a salutation holding both words, such as "Herr und Frau", gives
    // csMale; the tests match substrings after trimming and ASCII lower-casing.
    if (lower.find("herr") != std::string::npos) return csMale;
    if (lower.find("frau") != std::string::npos) return csFemale;
    return csNone;
}

void AddLink(TRpcContactProperties& contact, TRpcComLinkKind kind, TRpcComLinkCategory category, bool preferred,
             std::string text) {
    // Links are appended in call order, so the order of the AddLink calls below is the order the
    // contact lists them.
    TRpcComLinkItem& link = contact.ComLinks->AddNew();
    link.Kind = kind;
    link.Category = category;
    link.Preferred = preferred;
    link.Text = std::move(text);
}

// Adds the link when the trimmed value is not empty; true when added.
bool AddLinkIfAny(TRpcContactProperties& contact, TRpcComLinkKind kind, TRpcComLinkCategory category, bool preferred,
                  std::string_view value) {
    // A value of only blanks or control characters trims to empty and adds nothing, which lets the
    // supplier mapping use the result to decide whether the direct-dial phone is preferred.
    std::string text = TrimText(value);
    if (text.empty()) return false;
    AddLink(contact, kind, category, preferred, std::move(text));
    return true;
}

void AddUserField(TRpcDetailedItem& item, std::string name, std::string value) {
    api::TRpcUserFieldItem& field = item.UserFields->AddNew();
    field.Name = std::move(name);
    field.Value = std::move(value);
}

// Phone, fax, mobile and e-mail of contact persons: no category, not preferred.
void AddContactPersonLinks(TRpcContactProperties& contact, const std::vector<ErpRow>& persons) {
    // Each contact-person row adds up to four links; empty columns are skipped, and no duplicate
    // check is made against the address links.
    for (const ErpRow& row : persons) {
        AddLinkIfAny(contact, clkPhone, clcNone, false, row.AsString("cTel"));
        AddLinkIfAny(contact, clkFax, clcNone, false, row.AsString("cFax"));
        AddLinkIfAny(contact, clkMobile, clcNone, false, row.AsString("cMobil"));
        AddLinkIfAny(contact, clkEmail, clcNone, false, row.AsString("cMail"));
    }
}

// "IBAN" and "BIC" of the first bank row, each when not empty.
void AddBankFields(TRpcDetailedItem& item, const std::vector<ErpRow>& banks) {
    // Only the front row is used; further bank rows are ignored.
    if (banks.empty()) return;
    const ErpRow& bank = banks.front();
    const std::string iban = TrimText(bank.AsString("cIBAN"));
    // The emptiness test runs on the trimmed text, but the stored value is stripped as well, so
    // "DE12 3456" is stored as "DE123456".
    if (!iban.empty()) AddUserField(item, "IBAN", StripText(iban));
    const std::string bic = TrimText(bank.AsString("cBIC"));
    if (!bic.empty()) AddUserField(item, "BIC", StripText(bic));
}

void AddProtocol(TRpcDetailedItem& item, const ContactContext& context) {
    TRpcProtocolItem& entry = item.Protocol->AddNew();
    entry.UserRef = context.UserId;
    entry.Text = context.Texts.ImportRemark;
    item.Flags.Include(ifProtocol);
}

// Trimming again after the join drops the separating blank when one side is empty: "Firma" and ""
// give "Firma", not "Firma ".
std::string JoinTrimmed(std::string_view a, std::string_view b) { return TrimText(TrimText(a) + " " + TrimText(b)); }

bool AllDigits(std::string_view s) {
    // An empty part is rejected, so "15..1972" fails even though it splits into three parts.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int ToInt(std::string_view s) {
    int v = 0;
    // Called only on parts AllDigits accepted and whose length is capped at four digits, so the
    // sum cannot overflow an int.
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts years since 1900, so 124 becomes 2024.
    return local.tm_year + 1900;
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.fff" (the time part of a datetime column, ignored).
bool IsTimeOfDay(std::string_view s) {
    // A leading 'T' is accepted for ISO datetimes of the form "1972-03-15T00:00:00".
    if (!s.empty() && s.front() == 'T') s.remove_prefix(1);
    std::vector<std::string> parts;
    common::SplitString(s, ":", parts, false, true);
    if (parts.size() < 2 || parts.size() > 3) return false;
    // Fractional seconds may have any number of digits; they are checked, then cut off so that
    // "00.000" is tested as "00".
    if (parts.size() == 3) {
        const size_t dot = parts[2].find('.');
        if (dot != std::string::npos) {
            if (!AllDigits(std::string_view(parts[2]).substr(dot + 1))) return false;
            parts[2].resize(dot);
        }
    }
    // Every remaining part must be exactly two digits, so "0:00" or "00:00:00." is refused.
    for (const std::string& p : parts)
        if (p.size() != 2 || !AllDigits(p)) return false;
    return true;
}

common::TDateTime DateOf(int year, int month, int day) {
    common::DateTimeParts parts;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    common::TDateTime value = 0;
    // A day that does not exist, such as 31.02.1990, fails to encode and gives 0, the same value
    // as unreadable text.
    return common::TryEncodeDateTime(parts, value) ? value : 0;
}

} // namespace

std::string TrimText(std::string_view s) { return common::Trim(s); }

// The explicit length keeps exactly the four characters of the literal as the set to remove.
std::string StripText(std::string_view s) { return common::RemoveChars(s, std::string_view("\n\f\r ", 4)); }

common::TDateTime ParseBirthday(std::string_view text) {
    // The clock and time zone are asked only for a two-digit year.
    const std::string s = StripText(TrimText(text));
    const size_t lastDot = s.rfind('.');
    // Exactly two characters after the last dot means a two-digit year: "15.03.72" has size 8 and
    // its last dot at 5, and 8 - 5 = 3.
    const bool twoDigitYear = lastDot != std::string::npos && s.size() - lastDot == 3;
    // When no two-digit year is present, 0 is passed; it is never used, because only a
    // two-character year part reads currentYear.
    return ParseBirthday(s, twoDigitYear ? CurrentYear() : 0);
}

common::TDateTime ParseBirthday(std::string_view text, int currentYear) {
    // StripText also removes the blank between date and time, so "1972-03-15 00:00:00.000" becomes
    // "1972-03-1500:00:00.000" and the time starts at index 10.
    const std::string s = StripText(TrimText(text));
    std::vector<std::string> parts;
    // A dash at index 4 selects the ISO form; everything else is read as the dotted day.month.year
    // form.
    if (s.size() >= 8 && s[4] == '-') {
        // ISO date, maybe followed by the time of a datetime column.
        std::string_view date = s;
        std::string_view time;
        if (s.size() > 10) {
            date = std::string_view(s).substr(0, 10);
            time = std::string_view(s).substr(10);
            if (!IsTimeOfDay(time)) return 0;
        }
        common::SplitString(date, "-", parts, false, true);
        // Only the exact "yyyy-mm-dd" layout is accepted; "1972-3-15" gives 0.
        if (parts.size() != 3 || parts[0].size() != 4 || parts[1].size() != 2 || parts[2].size() != 2) return 0;
        for (const std::string& p : parts)
            if (!AllDigits(p)) return 0;
        return DateOf(ToInt(parts[0]), ToInt(parts[1]), ToInt(parts[2]));
    }
    common::SplitString(s, ".", parts, false, true);
    if (parts.size() != 3) return 0;
    for (const std::string& p : parts)
        if (!AllDigits(p)) return 0;
    // Day and month must have one or two digits; the year is checked below.
    if (parts[0].size() > 2 || parts[1].size() > 2) return 0;
    int year = ToInt(parts[2]);
    if (parts[2].size() == 2) {
        // The year is moved into the current century and then back one century if that lands in
        // the future: with 2024, "72" gives 2072, which is later than 2024, so 1972; "24" gives
        // 2024, which is kept.
        year += currentYear / 100 * 100;
        if (year > currentYear) year -= 100;
    } else if (parts[2].size() != 4) {
        return 0;
    }
    // The dotted form is day first, so the parts are passed in reverse order.
    return DateOf(year, ToInt(parts[1]), ToInt(parts[0]));
}

std::unique_ptr<TRpcDetailedItem> MapCustomer(const CustomerRows& rows, const ContactContext& context) {
    const ErpRow& customer = rows.Customer;
    auto item = NewContact(context);
    const int32_t key = customer.AsInteger("kKunde");
    TRpcContactProperties& contact = *item->Properties->Contact;
    contact.Callname = TrimText(customer.AsString("cEbayName"));
    contact.Birthday = ParseBirthday(customer.AsString("cGeburtstag"));
    contact.Url = TrimText(customer.AsString("cWWW"));

    // Stops the mapping before any address is read; the message names the customer key.
    if (rows.Addresses.empty())
        throw RecordError("Cannot read address data for customer id \"" + Decimal(key) + "\" from database.");
    // The first address row supplies the names and the preferred links; later rows only add links
    // that are not preferred.
    for (size_t n = 0; n < rows.Addresses.size(); ++n) {
        const ErpRow& address = rows.Addresses[n];
        const bool first = n == 0;
        if (first) {
            contact.Company = JoinTrimmed(address.AsString("cFirma"), address.AsString("cZusatz"));
            contact.Title = TrimText(address.AsString("cTitel"));
            contact.Firstname = TrimText(address.AsString("cVorname"));
            contact.Lastname = TrimText(address.AsString("cName"));
            contact.Salutation = std::string(kSalutation);
            contact.Sex = SexOf(address.AsString("cAnrede"));
        }
        const int32_t type = address.AsInteger("nTyp");
        // The address type decides the links' category: nTyp 1 gives clcInvoice, 0 gives
        // clcSupplier, and any other value gives clcNone.
        const TRpcComLinkCategory category = type == 1 ? clcInvoice : type == 0 ? clcSupplier : clcNone;
        const std::string street = TrimText(address.AsString("cStrasse"));
        // The letter link is added only when the street is set, and its text reads "street, zip
        // city, country".
        if (!street.empty())
            AddLink(contact, clkLetter, category, first,
                    street + ", " + JoinTrimmed(address.AsString("cPLZ"), address.AsString("cOrt")) + ", " +
                        TrimText(address.AsString("cLand")));
        AddLinkIfAny(contact, clkPhone, category, first, address.AsString("cTel"));
        AddLinkIfAny(contact, clkFax, category, first, address.AsString("cFax"));
        AddLinkIfAny(contact, clkMobile, category, first, address.AsString("cMobil"));
        AddLinkIfAny(contact, clkEmail, category, first, address.AsString("cMail"));
    }

    AddUserField(*item, "JTLContactGroup", TrimText(customer.AsString("cName")));
    AddUserField(*item, "JTLContactKey", Decimal(key));
    AddUserField(*item, "Kontakttyp", "Kunde");
    AddUserField(*item, "Kundennummer", TrimText(customer.AsString("cKundenNr")));
    AddUserField(*item, "Handelsregisternummer", StripText(TrimText(customer.AsString("cHRNr"))));
    AddUserField(*item, "Debitorennummer", Decimal(customer.AsInteger("nDebitorennr")));
    // Taken from the last address row; the throw above guarantees at least one row.
    AddUserField(*item, "USt-IdNr", StripText(TrimText(rows.Addresses.back().AsString("cUSTID"))));
    AddUserField(*item, "Belegabsender", "False");
    AddUserField(*item, "Belegempfaenger", "True");

    AddContactPersonLinks(contact, rows.ContactPersons);
    AddBankFields(*item, rows.BankAccounts);
    AddProtocol(*item, context);
    return item;
}

std::unique_ptr<TRpcDetailedItem> MapSupplier(const SupplierRows& rows, const ContactContext& context) {
    const ErpRow& supplier = rows.Supplier;
    auto item = NewContact(context);
    const int32_t key = supplier.AsInteger("kLieferant");
    TRpcContactProperties& contact = *item->Properties->Contact;
    contact.Url = TrimText(supplier.AsString("cWWW"));
    contact.Company = JoinTrimmed(supplier.AsString("cFirma"), supplier.AsString("cFirmenZusatz"));
    contact.Firstname = TrimText(supplier.AsString("cVorname"));
    contact.Lastname = TrimText(supplier.AsString("cNachname"));
    contact.Salutation = std::string(kSalutation);
    contact.Sex = SexOf(supplier.AsString("cAnrede"));

    // The emptiness test uses the street alone; the stored text joins the street with the address
    // addition.
    if (!TrimText(supplier.AsString("cStrasse")).empty())
        AddLink(contact, clkLetter, clcNone, true,
                JoinTrimmed(supplier.AsString("cStrasse"), supplier.AsString("cAdresszusatz")) + ", " +
                    JoinTrimmed(supplier.AsString("cPLZ"), supplier.AsString("cOrt")) + ", " +
                    TrimText(supplier.AsString("cLand")));
    // The central phone is preferred whenever it is present.
    const bool central = AddLinkIfAny(contact, clkPhone, clcNone, true, supplier.AsString("cTelZentralle"));
    // The direct dial is preferred only when there is no central phone, so at most one phone link
    // of the supplier is preferred.
    AddLinkIfAny(contact, clkPhone, clcNone, !central, supplier.AsString("cTelDurchwahl"));
    AddLinkIfAny(contact, clkFax, clcNone, true, supplier.AsString("cFax"));
    AddLinkIfAny(contact, clkEmail, clcNone, true, supplier.AsString("cEMail"));

    AddUserField(*item, "JTLContactKey", Decimal(key));
    AddUserField(*item, "Kontakttyp", "Lieferant");
    AddUserField(*item, "Kundennummer", TrimText(supplier.AsString("cLiefNr")));
    AddUserField(*item, "Kreditorennummer", Decimal(supplier.AsInteger("nKreditorennr")));
    AddUserField(*item, "USt-IdNr", StripText(TrimText(supplier.AsString("cUstid"))));
    AddUserField(*item, "Belegabsender", "True");
    AddUserField(*item, "Belegempfaenger", "False");
    AddUserField(*item, "ZahlungTage", Decimal(supplier.AsInteger("nZahlungsziel")));
    AddUserField(*item, "SkontoTage1", Decimal(supplier.AsInteger("nSkontoTage")));
    // The discount is written with '.' as the decimal separator, whatever the locale.
    AddUserField(*item, "Skonto1", common::FloatToText(supplier.AsFloat("fSkonto"), '.'));

    AddContactPersonLinks(contact, rows.ContactPersons);
    AddBankFields(*item, rows.BankAccounts);
    AddProtocol(*item, context);
    return item;
}

} // namespace adrelon::sync
