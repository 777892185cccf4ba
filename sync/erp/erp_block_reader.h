#pragma once
// The ERP rows of customers and suppliers, read a block of records at a time: one statement
// per table for up to kBlockKeys records instead of one per table and record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/erp/erp_row.h"

namespace adrelon::erp {

class ErpQuery;

enum class ErpRecordKind { Customer, Supplier };

// A changed record as the key query names it.
struct ErpKey {
    std::int32_t Key = 0;
    std::int64_t RowVersion = 0; // of the record's own row
};

// The rows of one customer: its row joined with its group, its addresses by kAdresse, its
// contact persons by kAnsprechpartner, its bank rows by kKontoDaten.
struct CustomerRows {
    ErpRow Customer;
    std::vector<ErpRow> Addresses;
    std::vector<ErpRow> ContactPersons;
    std::vector<ErpRow> BankAccounts;
};

// The rows of one supplier (its address is in its own row).
struct SupplierRows {
    ErpRow Supplier;
    std::vector<ErpRow> ContactPersons;
    std::vector<ErpRow> BankAccounts;
};

// Runs a key query whose result has the key column and bRowversion (8 bytes) and reads it
// straight into compact entries, in result order; no row is held beyond its entry.
std::vector<ErpKey> ReadKeys(ErpQuery& query, std::string_view keyColumn);

// Reads the rows of a block of records with a fixed handful of statements on one query:
// customers 4 (customer with group, addresses, contact persons, bank rows), suppliers 3.
// Keys travel as typed parameters; a short block repeats its last key.
class ErpBlockReader {
public:
    static constexpr size_t kBlockKeys = 128;

    ErpBlockReader(ErpQuery& query, ErpRecordKind kind);

    // Makes sure the rows of keys[index] are at hand: when they are not, reads those of
    // keys[index] and the records after it, kBlockKeys at most. Raises ErpError when a
    // statement fails; nothing read in that call is kept then.
    void Fetch(std::span<const ErpKey> keys, size_t index);
    // Reads the rows of exactly these keys (kBlockKeys at most), replacing what was held.
    void Read(std::span<const std::int32_t> keys);

    // The rows of a customer read by the last Fetch or Read; nullptr when the key was not
    // among them or its own row (joined with its group) did not come back exactly once.
    const CustomerRows* Customer(std::int32_t key) const;
    // As Customer, for suppliers.
    const SupplierRows* Supplier(std::int32_t key) const;
    // Whether the record's own row is still in the ERP. The first question after a Fetch or
    // Read asks for every key of that block at once (one statement); a key outside it is
    // asked alone. Raises ErpError when the statement fails.
    bool Exists(std::int32_t key);

    // Statements sent so far.
    int Statements() const { return statements_; }

private:
    struct Entry {
        int OwnRows = 0; // rows of the record's own table
        CustomerRows Customer;
        SupplierRows Supplier;
    };

    std::vector<ErpRow> Select(std::string_view sql, std::span<const std::int32_t> keys);

    ErpQuery* query_;
    ErpRecordKind kind_;
    std::unordered_map<std::int32_t, Entry> entries_;
    std::vector<std::int32_t> blockKeys_;               // of the last Fetch or Read
    std::optional<std::vector<std::int32_t>> existing_; // of blockKeys_, sorted, once asked
    int statements_ = 0;
};

} // namespace adrelon::erp
