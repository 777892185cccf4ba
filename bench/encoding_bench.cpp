// Save and load in each record encoding (0 RPCP binary, 1 XML-RPC, 2 JSON-RPC) of: a contact
// as the synchronisation builds it, a list of 1,000 groups, a contact with a 100 KB picture,
// and a record with every field filled; and the compression of a saved contact.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "api/rpc_groupslib_types.h"
#include "api/rpc_itemslib_types.h"
#include "common/coding.h"
#include "rpc/vyn_rpcitem.h"
#include "tests/api/record_fill.h"

namespace {

using namespace adrelon::common;
using namespace adrelon::rpc;
using namespace adrelon::api::itemslib;
using adrelon::api::groupslib::TRpcGroupList;

// A customer's contact as the synchronisation sends it: header, names, two addresses' links
// and a contact person's, nine user fields and IBAN/BIC, one protocol entry.
std::unique_ptr<TRpcDetailedItem> TypicalContact() {
    // Every field set here is plain data; the name and address fields carry non-ASCII characters,
    // so each encoding has to carry multi-byte text, not only ASCII.
    auto item = std::make_unique<TRpcDetailedItem>();
    item->Kind = ikContact;
    item->GroupRef = 12;
    item->State = isDone;
    item->Priority = ipNormal;
    item->Flags = TRpcItemFlags{ifRead, ifProtocol};
    item->Subject = "Kontakt ohne Namen";
    // Properties->Contact is dereferenced without a check, so a newly made item is expected to
    // hold a contact part already.
    TRpcContactProperties& c = *item->Properties->Contact;
    c.Callname = "jürgen_m";
    c.Url = "www.müller-łukasz.de";
    c.Company = "Müller & Łukasz GmbH";
    c.Title = "Dr.";
    c.Firstname = "Jürgen";
    c.Lastname = "Müller";
    c.Salutation = "Hallo [$Item.Recipients.Firstname] [$Item.Recipients.Lastname]";
    c.Sex = csMale;
    c.Birthday = 26373;
    // Seven links, each appended by the loop below: four preferred invoice links, one supplier
    // address and two links without a category.
    const struct {
        TRpcComLinkKind kind;
        TRpcComLinkCategory category;
        bool preferred;
        const char* text;
    } links[] = {{clkLetter, clcInvoice, true, "Hauptstraße 5, 01067 Dresden, Deutschland"},
                 {clkPhone, clcInvoice, true, "0351 1234567"},
                 {clkFax, clcInvoice, true, "0351 1234568"},
                 {clkEmail, clcInvoice, true, "j.mueller@mueller-lukasz.de"},
                 {clkLetter, clcSupplier, false, "Lagerweg 1, 01589 Riesa, Deutschland"},
                 {clkPhone, clcNone, false, "0351 999"},
                 {clkMobile, clcNone, false, "0170 1234567"}};
    for (const auto& l : links) {
        // AddNew appends an element to the list, and the reference it returns is filled in place.
        TRpcComLinkItem& link = c.ComLinks->AddNew();
        link.Kind = l.kind;
        link.Category = l.category;
        link.Preferred = l.preferred;
        link.Text = l.text;
    }
    // Eleven name/value pairs, each appended as one user field in table order.
    const char* fields[][2] = {{"JTLContactGroup", "Händler"},
                               {"JTLContactKey", "10042"},
                               {"Kontakttyp", "Kunde"},
                               {"Kundennummer", "K-10042"},
                               {"Handelsregisternummer", "HRB1234"},
                               {"Debitorennummer", "10042"},
                               {"USt-IdNr", "DE123456789"},
                               {"Belegabsender", "False"},
                               {"Belegempfaenger", "True"},
                               {"IBAN", "DE12345678901234567890"},
                               {"BIC", "COBADEFFXXX"}};
    for (const auto& f : fields) {
        adrelon::api::TRpcUserFieldItem& field = item->UserFields->AddNew();
        field.Name = f[0];
        field.Value = f[1];
    }
    TRpcProtocolItem& entry = item->Protocol->AddNew();
    entry.UserRef = 5;
    entry.Text = "Dieser Kontakt wurde aus der JTL Wawi importiert.";
    return item;
}

std::unique_ptr<TRpcGroupList> GroupList() {
    auto list = std::make_unique<TRpcGroupList>();
    // IDs run from 1000 to 1999, and the parents form a tree with up to eight children per group:
    // i = 0 gets parent 0, i = 1..8 get (i-1)/8 = 0 and so parent 1000, i = 9..16 get parent 1001.
    for (int i = 0; i < 1000; ++i) {
        auto& group = list->AddNew();
        group.ID = 1000 + i;
        group.ParentRef = i == 0 ? 0 : 1000 + (i - 1) / 8;
        group.Order = i;
        group.Name = "Gruppe " + std::to_string(i) + " Kunden Süd";
        group.Path = "/Firma/Vertrieb/Gruppe " + std::to_string(i);
        group.Email = "gruppe" + std::to_string(i) + "@firma.de";
        // Each group gets the same two user references, added as text.
        group.UserRefs->AddAsString("5");
        group.UserRefs->AddAsString("7");
    }
    return list;
}

std::unique_ptr<TRpcDetailedItem> ContactWithPicture() {
    auto item = TypicalContact();
    // The picture is 100 × 1024 = 102,400 bytes. Each byte is the low 8 bits of (i × 7919) >> 3,
    // so the content changes from byte to byte instead of repeating one value.
    std::string picture(100 * 1024, '\0');
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>((i * 7919u) >> 3);
    item->Properties->Contact->Picture = std::move(picture);
    return item;
}

std::unique_ptr<TRpcDetailedItem> FilledItem() {
    auto filled = std::make_unique<TRpcDetailedItem>();
    int seed = 1;
    apitest::FillRecord(*filled, seed);
    return filled;
}

// One record per maker, made on first use.
template <auto Make> const auto& Cached() {
    // A function-local static is made once for each template instantiation, and each maker
    // function gives its own instantiation. Building a record therefore happens on its first use,
    // outside every timed loop, and the benchmarks that share a maker share one record.
    static const auto record = Make();
    return *record;
}

template <class Record> void Save(benchmark::State& state, const Record& record) {
    // range(0) is the DenseRange argument (0, 1 or 2), cast to the format enum.
    const auto format = static_cast<TVynRpcFormat>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        // Each iteration saves anew. The sizes are summed so that SetBytesProcessed reports
        // throughput in output bytes.
        const std::string text = record.SaveTo(format);
        bytes += text.size();
        // DoNotOptimize keeps the result alive, so the compiler cannot drop the save as unused.
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

template <class Record> void Load(benchmark::State& state, const Record& record) {
    const auto format = static_cast<TVynRpcFormat>(state.range(0));
    // The text is saved once, before the loop, so only construction and LoadFrom are timed. It
    // always reads the same format it was written in.
    const std::string text = record.SaveTo(format);
    for (auto _ : state) {
        // A fresh record in each iteration, so each load starts from an empty record and its
        // destruction is timed as well.
        Record loaded;
        loaded.LoadFrom(format, text);
        benchmark::DoNotOptimize(&loaded);
    }
    // Every iteration reads the same text, so the bytes processed are its size times the iteration
    // count.
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}

void SaveContact(benchmark::State& s) { Save(s, Cached<&TypicalContact>()); }
void LoadContact(benchmark::State& s) { Load(s, Cached<&TypicalContact>()); }
void SaveGroupList(benchmark::State& s) { Save(s, Cached<&GroupList>()); }
void LoadGroupList(benchmark::State& s) { Load(s, Cached<&GroupList>()); }
void SavePicture(benchmark::State& s) { Save(s, Cached<&ContactWithPicture>()); }
void LoadPicture(benchmark::State& s) { Load(s, Cached<&ContactWithPicture>()); }
void SaveFilled(benchmark::State& s) { Save(s, Cached<&FilledItem>()); }
void LoadFilled(benchmark::State& s) { Load(s, Cached<&FilledItem>()); }

void Compress(benchmark::State& state) {
    // Only the JSON-RPC text of the typical contact is compressed, so Compress registers no format
    // argument.
    const std::string text = Cached<&TypicalContact>().SaveTo(TVynRpcFormat::rfJsonRpc);
    for (auto _ : state) benchmark::DoNotOptimize(CompressString(text));
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}

} // namespace

// Argument: 0 RPCP binary, 1 XML-RPC, 2 JSON-RPC.
BENCHMARK(SaveContact)->DenseRange(0, 2);
BENCHMARK(LoadContact)->DenseRange(0, 2);
BENCHMARK(SaveGroupList)->DenseRange(0, 2);
BENCHMARK(LoadGroupList)->DenseRange(0, 2);
BENCHMARK(SavePicture)->DenseRange(0, 2);
BENCHMARK(LoadPicture)->DenseRange(0, 2);
BENCHMARK(SaveFilled)->DenseRange(0, 2);
BENCHMARK(LoadFilled)->DenseRange(0, 2);
BENCHMARK(Compress);
// BENCHMARK_MAIN defines main, which runs every registration above.
BENCHMARK_MAIN();
