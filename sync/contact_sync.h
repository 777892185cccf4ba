#pragma once
// One synchronisation step: the changed customers (or suppliers) of the ERP, at most one
// block of them, each turned into a contact and created on the server or locked, replaced
// and unlocked, with the sync log telling which item holds which record.
//
// The watermark advances only to row versions the key query returned, and only over records
// that were stored or failed for a reason of their own (reported and passed). A failure of
// the server, the network or the database ends the step at that record: the watermark stays
// before it and the next run starts there. Each new mapping is on disk before the next call.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "sync/contact_mapping.h"
#include "sync/contact_server.h"

namespace adrelon::erp {
class ErpQuery;
} // namespace adrelon::erp

namespace adrelon::sync {

enum class ContactKind { Customer, Supplier };

// "Kunde", "Lieferant".
std::string_view ContactKindName(ContactKind kind);

// A record that was reported and passed.
struct RecordFailure {
    ContactKind Kind = ContactKind::Customer;
    int32_t Key = 0;
    std::string Message;
};

// What a step did.
struct StepResult {
    int Keys = 0;      // records the key query returned
    int Created = 0;   // new contacts
    int Updated = 0;   // contacts locked, replaced and unlocked
    int Recreated = 0; // contacts created anew because their item was gone (user error 1000)
    int Failed = 0;    // records reported and passed
    bool Cancelled = false;
};

struct StepOptions {
    ContactKind Kind = ContactKind::Customer;
    int32_t BlockSize = 128; // records per run, 0: all
    std::string LogFileName; // the kind's sync log
    ContactContext Context;
    // Asked before each record; true stops the step (the record in progress is finished).
    std::function<bool()> Cancelled;
    // Position (0-based index of the record) and count of the block.
    std::function<void(int position, int max)> OnProgress;
    std::function<void(const RecordFailure&)> OnRecordError;
};

// The key query of a kind: keys and row versions above :LastRowversion and below the oldest
// open transaction's row version, by row version; with :RowCount when blocked.
std::string KeyQuerySql(ContactKind kind, bool blocked);

// Runs the step with the run's two queries on one ERP connection. watermark is the kind's
// row-version watermark, advanced as records are done; result counts them as they go, so it
// holds what was done also when the step ends early. The log is saved whatever happens.
// Raises the error that ended the step early (server, network, database, log).
void SyncContacts(const StepOptions& options, ContactServer& server, erp::ErpQuery& keyQuery,
                  erp::ErpQuery& detailQuery, int64_t& watermark, StepResult& result);

// True for an error that concerns one record only (its rows missing or unreadable, the
// server refusing this contact); false for failures of the server, network or database.
bool IsRecordFailure(std::exception_ptr error);

} // namespace adrelon::sync
