#pragma once
// One synchronisation step: the changed customers (or suppliers) of the ERP, at most one
// block of them, each turned into a contact and created on the server or locked, replaced
// and unlocked, with the sync log telling which item holds which record.
//
// A step first settles what an ended run left (creations without their mapping, items left
// locked under its session), then retries the due records of the kind's retry list, then
// reads the new block. A record that fails for any reason goes on the retry list at once. The
// watermark advances only to row versions the key query returned, and only over records that
// were stored or failed for a reason of their own, and every record before which in the block
// was too. A failure of the server, the network or the database ends the step at that record:
// records already sent finish, nothing new starts, and the watermark stays before it.
//
// With further sessions (StepOptions::MoreServers) the records' server calls run on several
// connections at once, each record's calls (New, or Lock, Put, Unlock) on one of them; the
// ERP is read, the contacts built and the files written on the step's thread or under one lock.
// Each new mapping is written before the next record on its connection starts and flushed to
// disk in the background (at most one record per connection waits for it); each lock note is
// on disk before its Lock.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sync/contact_kind.h"
#include "sync/contact_mapping.h"
#include "sync/contact_server.h"
#include "sync/retry_list.h"

namespace adrelon::erp {
class ErpQuery;
} // namespace adrelon::erp

namespace adrelon::sync {

// What happened to a record, as a run reports it.
enum class RecordProblem {
    Failed,            // it failed and waits on the retry list
    PossibleDuplicate, // the answer to its creation was lost (or its run ended while creating
                       // it): the server may hold its contact twice
    NoLongerInErp,     // it waited for a retry but the ERP no longer has it; dropped from the list
    TextLost,          // it was stored, but over RPCP: characters of the named fields that Windows-1252 lacks
                       // arrived as "?"
};

// A record that was reported: failed (and put on the retry list), or a note about it.
struct RecordFailure {
    ContactKind Kind = ContactKind::Customer;
    int32_t Key = 0;
    std::string Message;
    RecordProblem Problem = RecordProblem::Failed;
    // Failed: the record was already waiting on the retry list (it still fails), not a new failure.
    bool Repeated = false;
};

// What a step did.
struct StepResult {
    int Keys = 0;         // records the key query returned
    int Created = 0;      // new contacts
    int Updated = 0;      // contacts locked, replaced and unlocked
    int Recreated = 0;    // contacts created anew because their item was gone (user error 1000)
    int Failed = 0;       // records that failed in this step for the first time (each now on the retry list)
    int StillFailing = 0; // records already waiting on the retry list that failed again
    int Retried = 0;      // due entries of the retry list tried first
    int Unlocked = 0;     // items an earlier run left locked, released as its session
    bool Cancelled = false;
    // The records on the retry list after the step, by key, with their last messages.
    std::vector<RetryEntry> Waiting;
    // Records whose contact may now exist twice on the server, with the message that says so.
    std::vector<RecordFailure> PossibleDuplicates;
    // Entries dropped because the ERP no longer has their record (said once).
    std::vector<RecordFailure> Gone;
    // Records stored with text the protocol could not carry (RPCP), each named when it was sent.
    std::vector<RecordFailure> TextLost;
};

// Texts of the notes a step makes; "%s" is the kind's name, "%d" the key or item ID. The
// desktop program passes its translations.
struct StepTexts {
    std::string CustomerName = "Customer";
    std::string SupplierName = "Supplier";
    std::string LostNewAnswer = "%s %d may now exist twice on the server: the answer to its creation was lost.";
    std::string InterruptedNew =
        "%s %d may now exist twice on the server: an earlier run ended while it was being created.";
    std::string StillLocked = "Item %d is still locked by an earlier run that ended abnormally.";
    std::string NoLongerInErp = "%s %d is no longer in the ERP database; it is not tried again.";
    // "%s %d" the kind and key, then "%s" the fields, as "Properties.Contact.Lastname, Subject".
    std::string TextLost = "%s %d was stored, but RPCP carries only Windows-1252: characters beyond it arrived "
                           "as \"?\" in %s.";
};

// A session of the server under an earlier run's instance ID, to release what that run left
// locked; nullptr when none can be opened.
using OpenSessionFn = std::function<std::unique_ptr<ContactServer>(const std::string& instanceId)>;

struct StepOptions {
    ContactKind Kind = ContactKind::Customer;
    int32_t BlockSize = 128;   // records per run, 0: all
    std::string LogFileName;   // the kind's sync log
    std::string RetryFileName; // the kind's retry list; empty: beside the log
    ContactContext Context;
    StepTexts Texts;
    // The instance ID the server session logs in with (noted before each Lock).
    std::string InstanceId;
    OpenSessionFn OpenSession;
    // The server's protocol carries text in Windows-1252 (RPCP): each record sent with text
    // beyond it is named (RecordProblem::TextLost).
    bool Win1252Text = false;
    // Further sessions of the same login (not owned): records are then sent over the step's
    // server and these at once. Empty: one record at a time, on the step's server.
    std::vector<ContactServer*> MoreServers;
    // The run's settings in short; when it differs from the one the retry list was last
    // written with, every entry is due.
    std::string SettingsStamp;
    // Seconds since 1970; the system clock when empty.
    std::function<int64_t()> Now;
    // Asked before each record is started (with MoreServers also on the lanes' threads); true
    // stops the step: the records in progress are finished, no other starts.
    std::function<bool()> Cancelled;
    // Records of the block done (stored, failed or passed) and the block's size: 0 when the
    // block is read, then after each record; on the step's thread.
    std::function<void(int done, int max)> OnProgress;
    // Every failure and note, as it happens.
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
