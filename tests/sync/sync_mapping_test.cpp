// ERP rows to contact items, birthdays, and the provisioning of the user field definitions.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "common/datetime.h"
#include "common/error.h"
#include "sync/contact_mapping.h"
#include "sync/userfield_provisioning.h"

namespace adrelon::sync {
namespace {

using namespace api::itemslib;

// Dates are compared as the day count from DaysFromCivil, so a parsed date with no time part must
// equal this value exactly.
common::TDateTime Date(int y, int m, int d) { return static_cast<common::TDateTime>(common::DaysFromCivil(y, m, d)); }

// Collects user fields by name; a repeated name keeps its last value and order is lost, so order
// is checked separately by index.
std::map<std::string, std::string> UserFields(const TRpcDetailedItem& item) {
    std::map<std::string, std::string> out;
    for (int i = 0; i < item.UserFields->Count(); ++i)
        out[item.UserFields->Items(i).Name] = item.UserFields->Items(i).Value;
    return out;
}

struct Link {
    TRpcComLinkKind kind;
    TRpcComLinkCategory category;
    bool preferred;
    std::string text;
    bool operator==(const Link&) const = default;
};

std::vector<Link> Links(const TRpcDetailedItem& item) {
    std::vector<Link> out;
    const TRpcComLinkList& links = *item.Properties->Contact->ComLinks;
    for (int i = 0; i < links.Count(); ++i)
        out.push_back({links.Items(i).Kind, links.Items(i).Category, links.Items(i).Preferred, links.Items(i).Text});
    return out;
}

// An address row with padded texts, a null cOrt, a null cFax and an empty cMobil, so tests see
// trimming and skipped values; the expectations tie nTyp 1 to clcInvoice, 0 to clcSupplier and 5
// to clcNone.
ErpRow Address(std::string company, std::string street, std::string salutation, int64_t type,
               std::string ustid = "DE 1\r\n") {
    ErpRow r;
    r.Int("kAdresse", 1).Text("cFirma", std::move(company)).Text("cZusatz", " GmbH ").Text("cTitel", " Dr. ");
    r.Text("cVorname", " Jürgen ").Text("cName", "Müller-Łukasz").Text("cAnrede", std::move(salutation));
    r.Int("nTyp", type).Text("cStrasse", std::move(street)).Text("cPLZ", "").Null("cOrt").Text("cLand", "");
    r.Text("cTel", " 0351 1 ").Null("cFax").Text("cMobil", "").Text("cMail", "j@m.de").Text("cUSTID", std::move(ustid));
    return r;
}

ContactContext Context() {
    ContactContext c;
    c.SelectedGroup = 12;
    c.UserId = 5;
    return c;
}

// Traces one customer through every field: texts are trimmed, the company and cZusatz are joined
// with a space, a salutation containing HERR maps to csMale, and the birthday with trailing CR LF
// still parses.
TEST(CustomerMapping, EveryFieldFromTheRows) {
    CustomerRows rows;
    rows.Customer.Int("kKunde", 77).Text("cEbayName", " ebay ").Text("cGeburtstag", " 01.01.1990 \r\n");
    rows.Customer.Text("cWWW", " www.x.de ").Int("kKundenGruppe", 1).Text("cKundenNr", " K-1 ");
    rows.Customer.Text("cHRNr", " HRB 12\n34 ").Null("nDebitorennr", erp::ErpFieldType::Integer);
    rows.Customer.Text("cName", " Händler ");
    rows.Addresses.push_back(Address(" Firma ", " Hauptstr. 1 ", "Frau und HERR", 1));
    rows.Addresses.push_back(Address("Zweit", "Nebenweg 2", "frau", 0, "DE 999"));
    rows.Addresses.push_back(Address("Dritt", "", "", 5, " DE\f777 "));
    ErpRow person;
    person.Text("cTel", "").Text("cFax", " 12 ").Text("cMobil", "0170").Null("cMail");
    rows.ContactPersons.push_back(person);
    ErpRow bank1, bank2;
    bank1.Text("cIBAN", " DE12 3456\r\n").Text("cBIC", "  ");
    bank2.Text("cIBAN", "FR99").Text("cBIC", "BICFR");
    rows.BankAccounts = {bank1, bank2};

    const auto item = MapCustomer(rows, Context());
    EXPECT_EQ(item->Kind, ikContact);
    EXPECT_EQ(item->GroupRef, 12);
    EXPECT_EQ(item->State, isDone);
    EXPECT_EQ(item->Priority, ipNormal);
    EXPECT_EQ(item->Flags, (TRpcItemFlags{ifRead, ifProtocol}));
    EXPECT_EQ(item->Subject, "Kontakt ohne Namen");
    EXPECT_EQ(item->ID, 0);
    const TRpcContactProperties& c = *item->Properties->Contact;
    EXPECT_EQ(c.Callname, "ebay");
    EXPECT_EQ(c.Birthday, Date(1990, 1, 1));
    EXPECT_EQ(c.Url, "www.x.de");
    EXPECT_EQ(c.Company, "Firma GmbH");
    EXPECT_EQ(c.Title, "Dr.");
    EXPECT_EQ(c.Firstname, "Jürgen");
    EXPECT_EQ(c.Lastname, "Müller-Łukasz");
    EXPECT_EQ(c.Salutation, "Hallo [$Item.Recipients.Firstname] [$Item.Recipients.Lastname]");
    EXPECT_EQ(c.Sex, csMale);
    // Links follow the address rows in order: the first is invoice and preferred, the second
    // supplier, the third has no street and so no letter link. Null fax and empty mobile give no
    // links, nor do the contact person's empty phone and null mail, leaving its fax 12 and mobile
    // 0170.
    const std::vector<Link> expected = {
        {clkLetter, clcInvoice, true, "Hauptstr. 1, , "},
        {clkPhone, clcInvoice, true, "0351 1"},
        {clkEmail, clcInvoice, true, "j@m.de"},
        {clkLetter, clcSupplier, false, "Nebenweg 2, , "},
        {clkPhone, clcSupplier, false, "0351 1"},
        {clkEmail, clcSupplier, false, "j@m.de"},
        {clkPhone, clcNone, false, "0351 1"},
        {clkEmail, clcNone, false, "j@m.de"},
        {clkFax, clcNone, false, "12"},
        {clkMobile, clcNone, false, "0170"},
    };
    EXPECT_EQ(Links(*item), expected);
    // Texts lose every whitespace character, inner ones included: the register number with a line
    // break becomes HRB1234 and the third address's VAT id with a form feed DE777. A null debitor
    // number gives 0, and the IBAN comes from the first bank row.
    const std::map<std::string, std::string> fields = {
        {"JTLContactGroup", "Händler"},
        {"JTLContactKey", "77"},
        {"Kontakttyp", "Kunde"},
        {"Kundennummer", "K-1"},
        {"Handelsregisternummer", "HRB1234"},
        {"Debitorennummer", "0"},
        {"USt-IdNr", "DE777"},
        {"Belegabsender", "False"},
        {"Belegempfaenger", "True"},
        {"IBAN", "DE123456"},
    };
    EXPECT_EQ(UserFields(*item), fields);
    EXPECT_EQ(item->UserFields->Items(0).Name, "JTLContactGroup");
    EXPECT_EQ(item->UserFields->Items(9).Name, "IBAN");
    // Exactly one protocol entry, carrying the context's UserId 5 and a zero date.
    ASSERT_EQ(item->Protocol->Count(), 1);
    EXPECT_EQ(item->Protocol->Items(0).UserRef, 5);
    EXPECT_EQ(item->Protocol->Items(0).Text, "Dieser Kontakt wurde aus der JTL Wawi importiert.");
    EXPECT_EQ(item->Protocol->Items(0).Date, 0.0);
}

TEST(CustomerMapping, SalutationCasesAndMissingAddresses) {
    const struct {
        const char* salutation;
        TRpcContactSex sex;
    } cases[] = {{"Herr", csMale}, {"FRAU", csFemale}, {"Frau Herrmann", csMale}, {"Firma", csNone}, {"", csNone}};
    // Frau Herrmann and Frau und HERR both give csMale, so herr anywhere in the text, in any case,
    // wins over frau; FRAU alone gives csFemale.
    for (const auto& c : cases) {
        CustomerRows rows;
        rows.Customer.Int("kKunde", 1).Text("cEbayName", "").Text("cGeburtstag", "").Text("cWWW", "");
        rows.Customer.Text("cKundenNr", "").Text("cHRNr", "").Int("nDebitorennr", 4711).Text("cName", "");
        rows.Addresses.push_back(Address("", "", c.salutation, 1));
        EXPECT_EQ(MapCustomer(rows, Context())->Properties->Contact->Sex, c.sex) << c.salutation;
        // With no address rows the customer cannot be mapped: RecordError carries the key in its
        // message and is caught as AdrelonError too.
        rows.Addresses.clear();
        try {
            MapCustomer(rows, Context());
            ADD_FAILURE() << "no address rows accepted";
        } catch (const RecordError& e) {
            EXPECT_STREQ(e.what(), "Cannot read address data for customer id \"1\" from database.");
        }
        EXPECT_THROW((void)MapCustomer(rows, Context()), common::AdrelonError);
    }
}

ErpRow Supplier() {
    ErpRow r;
    r.Int("kLieferant", 9).Text("cWWW", "").Text("cFirma", "Łódź Sp.").Text("cFirmenZusatz", "").Text("cVorname", "");
    r.Text("cNachname", "").Text("cAnrede", "Herr").Text("cStrasse", " Weg 1 ").Text("cAdresszusatz", "Hof");
    r.Text("cPLZ", "").Text("cOrt", "").Text("cLand", "").Text("cTelZentralle", "").Text("cTelDurchwahl", "22");
    r.Text("cFax", "").Text("cEMail", "a@b.pl").Text("cLiefNr", " L-9 ");
    r.Null("nKreditorennr", erp::ErpFieldType::Integer);
    r.Text("cUstid", "PL 1").Int("nZahlungsziel", 30).Null("nSkontoTage", erp::ErpFieldType::Integer);
    r.Float("fSkonto", 2.5);
    return r;
}

TEST(SupplierMapping, EveryFieldFromTheRow) {
    SupplierRows rows;
    rows.Supplier = Supplier();
    const auto item = MapSupplier(rows, Context());
    const TRpcContactProperties& c = *item->Properties->Contact;
    EXPECT_EQ(c.Company, "Łódź Sp.");
    EXPECT_EQ(c.Sex, csMale);
    EXPECT_EQ(c.Birthday, 0.0);
    EXPECT_EQ(c.Callname, "");
    // Street and cAdresszusatz are joined with a space; with no central number the direct dial
    // becomes the preferred phone.
    const std::vector<Link> expected = {
        {clkLetter, clcNone, true, "Weg 1 Hof, , "},
        {clkPhone, clcNone, true, "22"},
        {clkEmail, clcNone, true, "a@b.pl"},
    };
    EXPECT_EQ(Links(*item), expected);
    const std::map<std::string, std::string> fields = {
        {"JTLContactKey", "9"}, {"Kontakttyp", "Lieferant"}, {"Kundennummer", "L-9"},      {"Kreditorennummer", "0"},
        {"USt-IdNr", "PL1"},    {"Belegabsender", "True"},   {"Belegempfaenger", "False"}, {"ZahlungTage", "30"},
        {"SkontoTage1", "0"},   {"Skonto1", "2.5"},
    };
    EXPECT_EQ(UserFields(*item), fields);
    EXPECT_EQ(item->Flags, (TRpcItemFlags{ifRead, ifProtocol}));
}

// With both numbers the central one is preferred and the direct dial follows unpreferred; a null
// float discount is written 0.0, unlike the 0 of null integers.
TEST(SupplierMapping, PhonesAndDiscounts) {
    SupplierRows rows;
    ErpRow r;
    r.Int("kLieferant", 9).Text("cTelZentralle", " 11 ").Text("cTelDurchwahl", "22");
    r.Null("fSkonto", erp::ErpFieldType::Float);
    for (const char* name : {"cWWW", "cFirma", "cFirmenZusatz", "cVorname", "cNachname", "cAnrede", "cStrasse",
                             "cAdresszusatz", "cPLZ", "cOrt", "cLand", "cFax", "cEMail", "cLiefNr", "cUstid"})
        r.Text(name, "");
    r.Int("nKreditorennr", 5).Int("nZahlungsziel", 0).Int("nSkontoTage", 3);
    rows.Supplier = r;
    const auto item = MapSupplier(rows, Context());
    const std::vector<Link> expected = {{clkPhone, clcNone, true, "11"}, {clkPhone, clcNone, false, "22"}};
    EXPECT_EQ(Links(*item), expected);
    EXPECT_EQ(UserFields(*item)["Skonto1"], "0.0");
    EXPECT_EQ(UserFields(*item)["Kreditorennummer"], "5");
}

TEST(Birthday, ErpFormsOnly) {
    const struct {
        const char* text;
        common::TDateTime value;
    } cases[] = {
        {"15.03.1972", Date(1972, 3, 15)},
        {"1972-03-15", Date(1972, 3, 15)},
        {"1972-03-15 00:00:00.000", Date(1972, 3, 15)},
        {"1972-03-15T00:00:00", Date(1972, 3, 15)},
        {" 01.01.1990 \r\n", Date(1990, 1, 1)},
        {"3.7.85", Date(1985, 7, 3)},
        {"3.7.26", Date(2026, 7, 3)},
        {"3.7.27", Date(1927, 7, 3)},
        {"31.02.1980", 0},
        {"1980-02-30", 0},
        {"", 0},
        {"unbekannt", 0},
        {"03/15/1972", 0},
        {"15.03.72.1", 0},
        {"1972-3-15", 0},
        {"15.03.197", 0},
        {"1972-03-15 garbage", 0},
    };
    // With 2026 as reference year a two-digit year lands in the latest century not after it: 26
    // gives 2026, 27 gives 1927, 85 gives 1985. Impossible dates, other separators, three-digit
    // years, unpadded ISO months and trailing text give 0; surrounding whitespace and a zero time
    // part are accepted.
    for (const auto& c : cases) EXPECT_EQ(ParseBirthday(c.text, 2026), c.value) << c.text;
}

// A server that knows a list of field definitions and records what it is asked to create.
class FieldServer : public ContactServer {
public:
    // Field names with their order, as GetUserFields hands them back.
    std::vector<std::pair<std::string, int32_t>> existing;
    std::vector<api::userfieldslib::TRpcUserField*> created;
    // Name and order of each successful creation; a refused one is not recorded.
    std::vector<std::pair<std::string, int32_t>> createdOrders;
    // The field whose creation is refused with a runtime_error reading refused.
    std::string failName;

    // Provisioning must not call the user info or item creation; the lock and put calls do
    // nothing.
    std::unique_ptr<api::userslib::TRpcUserInfo> GetUserInfo() override { throw std::logic_error("not used"); }
    std::unique_ptr<api::userfieldslib::TRpcUserFieldList> GetUserFields() override {
        auto list = std::make_unique<api::userfieldslib::TRpcUserFieldList>();
        for (const auto& [name, order] : existing) {
            auto& f = list->AddNew();
            f.Name = name;
            f.Order = order;
        }
        return list;
    }
    int32_t NewUserField(api::userfieldslib::TRpcUserField& field) override {
        if (field.Name == failName) throw std::runtime_error("refused");
        EXPECT_EQ(field.Visible, api::ufvYes);
        EXPECT_TRUE(field.ReadOnly);
        EXPECT_EQ(field.Kinds, api::userfieldslib::TRpcUserFieldKinds{api::userfieldslib::ufkContact});
        createdOrders.emplace_back(field.Name, field.Order);
        // Returns 101, 102 and so on as the new field's ID.
        return 100 + static_cast<int32_t>(createdOrders.size());
    }
    int32_t NewItem(TRpcDetailedItem&, bool) override { throw std::logic_error("not used"); }
    void LockItem(int32_t) override {}
    void PutItem(TRpcDetailedItem&) override {}
    void UnlockItem(int32_t) override {}
};

TEST(UserFieldProvisioning, CreatesTheMissingOnesWithTheNextOrders) {
    using Fields = std::vector<std::pair<std::string, int32_t>>;
    const struct {
        Fields existing;
        std::string failName;
        Fields expected;
        int errors;
    } cases[] = {
        {{{"JTLSpacer", 1}, {"JTLContactKey", 2}, {"JTLContactGroup", 3}}, "", {}, 0},
        {{{"A", 7}, {"B", 3}}, "", {{"JTLSpacer", 8}, {"JTLContactKey", 9}, {"JTLContactGroup", 10}}, 0},
        {{}, "", {{"JTLSpacer", 1}, {"JTLContactKey", 2}, {"JTLContactGroup", 3}}, 0},
        {{{"jtlcontactkey", 4}, {"JTLSpacer", -2}}, "", {{"JTLContactKey", 5}, {"JTLContactGroup", 6}}, 0},
        {{{"X", 7}}, "JTLContactKey", {{"JTLSpacer", 8}, {"JTLContactGroup", 9}}, 1},
    };
    // With A at 7 and B at 3 the highest order is 7, so the three fields get 8, 9 and 10 as
    // JTLSpacer, JTLContactKey, JTLContactGroup. Matching is case-sensitive: jtlcontactkey at 4
    // does not count, so JTLContactKey is created at 5, while JTLSpacer at -2 exists. A refused
    // field reports one error and uses no order, so JTLContactGroup takes 9.
    for (const auto& c : cases) {
        FieldServer server;
        server.existing = c.existing;
        server.failName = c.failName;
        int errors = 0;
        // The error callback gets the field name and the exception text; creation goes on after a
        // failure.
        CreateUserFields(server, [&](const std::string& name, const std::string& message) {
            ++errors;
            EXPECT_EQ(name, c.failName);
            EXPECT_EQ(message, "refused");
        });
        EXPECT_EQ(server.createdOrders, c.expected);
        EXPECT_EQ(errors, c.errors);
    }
}

} // namespace
} // namespace adrelon::sync
