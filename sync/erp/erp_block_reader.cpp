/*
 * Reads the ERP rows of customers or suppliers a block of keys at a time, so each block costs a
 * fixed set of statements rather than a set per record. ReadKeys collects each key with its row
 * version from the key query. Fetch is given the position of the record about to be handled and
 * reads a new block only when that record is not in the one held. Read runs the kind's statements,
 * all with the same IN list of kBlockKeys parameters, and sorts their rows into one entry per key.
 * Customer and Supplier hand out an entry's rows, and Exists checks once per block which keys
 * still exist; each Read replaces all of this state.
 */
#include "sync/erp/erp_block_reader.h"

#include <algorithm>
#include <array>
#include <string>

#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"

namespace adrelon::erp {

namespace {

// ":K0, :K1, ..." for a block.
std::string KeyList() {
    std::string list;
    // The list always has kBlockKeys placeholders, whatever the block's size; Select fills the
    // ones a short block leaves over.
    for (size_t i = 0; i < ErpBlockReader::kBlockKeys; ++i) {
        if (i > 0) list += ", ";
        list += ":K" + std::to_string(i);
    }
    return list;
}

// Parameter names without the colon, built once and matching KeyList's placeholders by position.
const std::array<std::string, ErpBlockReader::kBlockKeys>& KeyParamNames() {
    static const std::array<std::string, ErpBlockReader::kBlockKeys> names = [] {
        std::array<std::string, ErpBlockReader::kBlockKeys> n;
        for (size_t i = 0; i < n.size(); ++i) n[i] = "K" + std::to_string(i);
        return n;
    }();
    return names;
}

// The statements of a block. The first column of each is the record's key; rows of one
// record come in the order the single-record reads give them.
struct BlockSql {
    std::string CustomerKeys, SupplierKeys;
    std::string Customers, Addresses, CustomerPersons, CustomerBanks;
    std::string Suppliers, SupplierPersons, SupplierBanks;
};

const BlockSql& BlockStatements() {
    static const BlockSql sql = [] {
        // Every statement shares this full-size IN list, so Select binds the parameters the same
        // way for each of them.
        const std::string in = " IN (" + KeyList() + ")";
        BlockSql s;
        s.CustomerKeys = "SELECT kKunde FROM \"dbo\".\"tKunde\" WHERE kKunde" + in + ";";
        s.SupplierKeys = "SELECT kLieferant FROM \"dbo\".\"tlieferant\" WHERE kLieferant" + in + ";";
        // The inner join with the customer group means a customer whose group row is missing
        // yields no row here, so Customer() returns nullptr for it.
        s.Customers = "SELECT k.\"kKunde\", k.\"cEbayName\", k.\"cGeburtstag\", k.\"cWWW\", g.\"cName\", "
                      "k.\"cKundenNr\", k.\"cHRNr\", k.\"nDebitorennr\" "
                      "FROM \"dbo\".\"tKunde\" AS k JOIN \"dbo\".\"tKundenGruppe\" AS g "
                      "ON k.\"kKundenGruppe\" = g.\"kKundenGruppe\" WHERE k.\"kKunde\"" +
                      in + ";";
        s.Addresses = "SELECT kKunde, cFirma, cZusatz, cTitel, cVorname, cName, cAnrede, nTyp, cStrasse, cPLZ, cOrt, "
                      "cLand, cTel, cFax, cMobil, cMail, cUSTID FROM \"dbo\".\"tAdresse\" WHERE kKunde" +
                      in + " ORDER BY kKunde, kAdresse;";
        s.CustomerPersons = "SELECT kKunde, cTel, cFax, cMobil, cMail FROM \"dbo\".\"tansprechpartner\" WHERE kKunde" +
                            in + " ORDER BY kKunde, kAnsprechpartner;";
        s.CustomerBanks = "SELECT kKunde, cIBAN, cBIC FROM \"dbo\".\"tkontodaten\" WHERE kKunde" + in +
                          " ORDER BY kKunde, kKontoDaten;";
        s.Suppliers = "SELECT kLieferant, cWWW, cFirma, cFirmenZusatz, cVorname, cNachname, cAnrede, cStrasse, "
                      "cAdresszusatz, cPLZ, cOrt, cLand, cTelZentralle, cTelDurchwahl, cFax, cEMail, cLiefNr, "
                      "nKreditorennr, cUstid, nZahlungsziel, nSkontoTage, fSkonto FROM \"dbo\".\"tlieferant\" "
                      "WHERE kLieferant" +
                      in + ";";
        s.SupplierPersons = "SELECT kLieferant, cTel, cFax, cMobil, cMail FROM \"dbo\".\"tansprechpartner\" "
                            "WHERE kLieferant" +
                            in + " ORDER BY kLieferant, kAnsprechpartner;";
        s.SupplierBanks = "SELECT kLieferant, cIBAN, cBIC FROM \"dbo\".\"tkontodaten\" WHERE kLieferant" + in +
                          " ORDER BY kLieferant, kKontoDaten;";
        return s;
    }();
    return sql;
}

} // namespace

std::vector<ErpKey> ReadKeys(ErpQuery& query, std::string_view keyColumn) {
    std::vector<ErpKey> keys;
    int keyAt = -1;
    int versionAt = -1;
    query.ExecuteEach([&] {
        // Columns are looked up by name on the first row only; a query with no rows never checks
        // them and yields an empty list.
        if (keyAt < 0) {
            keyAt = query.FindField(keyColumn);
            versionAt = query.FindField("bRowversion");
            if (keyAt < 0 || versionAt < 0)
                throw ErpError(ErpErrorKind::Usage, "The key query gives no column \"" +
                                                        std::string(keyAt < 0 ? keyColumn : "bRowversion") + "\".");
        }
        const ErpField version = query.Fields(versionAt);
        // Each key is kept in the query's order beside its bRowversion bytes as an int64.
        keys.push_back({query.Fields(keyAt).AsInteger(), RowversionToInt64(version.Bytes())});
    });
    keys.shrink_to_fit();
    return keys;
}

ErpBlockReader::ErpBlockReader(ErpQuery& query, ErpRecordKind kind) : query_(&query), kind_(kind) {}

std::vector<ErpRow> ErpBlockReader::Select(std::string_view sql, std::span<const std::int32_t> keys) {
    query_->SetSQL(sql);
    const auto& names = KeyParamNames();
    // Slots beyond the block repeat its last key: for keys {7, 9}, K0 is 7 and K1 and every later
    // slot are 9, which leaves the IN set unchanged. keys must not be empty, which Read and Exists
    // ensure.
    for (size_t i = 0; i < kBlockKeys; ++i) query_->SetParamInt32(names[i], keys[std::min(i, keys.size() - 1)]);
    ++statements_;
    query_->Execute();
    return ErpRow::AllRows(*query_);
}

// Reads the block starting at index only when that key is not already held, so records taken in
// order cause one read per kBlockKeys records; past the end it does nothing.
void ErpBlockReader::Fetch(std::span<const ErpKey> keys, size_t index) {
    if (index >= keys.size() || entries_.count(keys[index].Key)) return;
    std::vector<std::int32_t> block;
    for (size_t i = index; i < keys.size() && block.size() < kBlockKeys; ++i) block.push_back(keys[i].Key);
    Read(block);
}

void ErpBlockReader::Read(std::span<const std::int32_t> keys) {
    // State is cleared before any check, so an empty or oversized block leaves nothing held; new
    // entries are moved in only at the end, so a failing Select also leaves entries_ empty.
    entries_.clear();
    blockKeys_.clear();
    existing_.reset();
    if (keys.empty()) return;
    if (keys.size() > kBlockKeys)
        throw ErpError(ErpErrorKind::Usage, "A block holds at most " + std::to_string(kBlockKeys) + " records.");
    std::unordered_map<std::int32_t, Entry> entries;
    // Creates an empty entry for each key, with duplicates collapsing to one, so a record with no
    // rows still has an entry.
    for (std::int32_t key : keys) entries[key];
    // Rows of a record go to its entry in the order they come.
    const auto distribute = [&](std::vector<ErpRow> rows, auto&& place) {
        for (ErpRow& row : rows) {
            const auto it = entries.find(row.At(0).AsInteger());
            // Rows whose first column is not a key of the block are dropped.
            if (it != entries.end()) place(it->second, std::move(row));
        }
    };
    const BlockSql& sql = BlockStatements();
    if (kind_ == ErpRecordKind::Customer) {
        distribute(Select(sql.Customers, keys), [](Entry& e, ErpRow row) {
            // OwnRows counts the record's main rows but keeps only the first; any count other than
            // one makes Customer() return nullptr.
            if (++e.OwnRows == 1) e.Customer.Customer = std::move(row);
        });
        distribute(Select(sql.Addresses, keys),
                   [](Entry& e, ErpRow row) { e.Customer.Addresses.push_back(std::move(row)); });
        distribute(Select(sql.CustomerPersons, keys),
                   [](Entry& e, ErpRow row) { e.Customer.ContactPersons.push_back(std::move(row)); });
        distribute(Select(sql.CustomerBanks, keys),
                   [](Entry& e, ErpRow row) { e.Customer.BankAccounts.push_back(std::move(row)); });
    } else {
        distribute(Select(sql.Suppliers, keys), [](Entry& e, ErpRow row) {
            if (++e.OwnRows == 1) e.Supplier.Supplier = std::move(row);
        });
        distribute(Select(sql.SupplierPersons, keys),
                   [](Entry& e, ErpRow row) { e.Supplier.ContactPersons.push_back(std::move(row)); });
        distribute(Select(sql.SupplierBanks, keys),
                   [](Entry& e, ErpRow row) { e.Supplier.BankAccounts.push_back(std::move(row)); });
    }
    entries_ = std::move(entries);
    blockKeys_.assign(keys.begin(), keys.end());
}

bool ErpBlockReader::Exists(std::int32_t key) {
    // The first question about a key of the held block asks about all of the block's keys in one
    // statement and caches the sorted answer until the next Read. A key outside the block is asked
    // about alone and is not cached.
    const bool inBlock = std::find(blockKeys_.begin(), blockKeys_.end(), key) != blockKeys_.end();
    const std::span<const std::int32_t> asked =
        inBlock ? std::span<const std::int32_t>(blockKeys_) : std::span<const std::int32_t>(&key, 1);
    if (inBlock && existing_) return std::binary_search(existing_->begin(), existing_->end(), key);
    const BlockSql& sql = BlockStatements();
    std::vector<std::int32_t> found;
    for (const ErpRow& row : Select(kind_ == ErpRecordKind::Customer ? sql.CustomerKeys : sql.SupplierKeys, asked))
        found.push_back(row.At(0).AsInteger());
    std::sort(found.begin(), found.end());
    const bool exists = std::binary_search(found.begin(), found.end(), key);
    if (inBlock) existing_ = std::move(found);
    return exists;
}

const CustomerRows* ErpBlockReader::Customer(std::int32_t key) const {
    const auto it = entries_.find(key);
    // The result is nullptr if the reader is for the other kind, the key was not in the block, or
    // the record had zero or several main rows. The pointer points into entries_ and lasts only
    // until the next read.
    if (kind_ != ErpRecordKind::Customer || it == entries_.end() || it->second.OwnRows != 1) return nullptr;
    return &it->second.Customer;
}

const SupplierRows* ErpBlockReader::Supplier(std::int32_t key) const {
    const auto it = entries_.find(key);
    if (kind_ != ErpRecordKind::Supplier || it == entries_.end() || it->second.OwnRows != 1) return nullptr;
    return &it->second.Supplier;
}

} // namespace adrelon::erp
