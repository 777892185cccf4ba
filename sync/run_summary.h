#pragma once
// What one run did, the same for every front end: adrelon-sync's summary and its --json, the
// status popup's last-run line and the settings window's last-run box all show this.

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/datetime.h"
#include "sync/contact_sync.h"
#include "sync/sync_job.h"

namespace adrelon::sync {

// One kind's figures.
struct KindSummary {
    int Keys = 0;         // records the key query returned
    int Created = 0;      // new contacts
    int Updated = 0;      // contacts replaced
    int Recreated = 0;    // created anew because their item was gone
    int Failed = 0;       // records that failed in this run for the first time
    int StillFailing = 0; // records that waited on the retry list and failed again
    // Each failure as it was reported (RecordFailure::Repeated tells the ones still failing).
    std::vector<RecordFailure> Failures;
    // The records on the retry list after the run, with their last messages.
    std::vector<RetryEntry> Waiting;
    // Records whose contact may now exist twice, with the message that says so.
    std::vector<RecordFailure> PossibleDuplicates;
    // Records stored with text the protocol could not carry whole (RPCP), with the message
    // that names the fields.
    std::vector<RecordFailure> TextLost;
};

struct RunSummary {
    SyncOutcome Outcome = SyncOutcome::Running;
    // Why the run failed (Failed), did not start (Busy) or did not end (Interrupted).
    std::string Error;
    // The process that holds the settings file's run lock (Busy); 0 when unknown.
    pid_t BusyHolder = 0;
    KindSummary Suppliers;
    KindSummary Customers;
    int UserFieldErrors = 0;
    // The watermarks reached; 0 for a kind the run did not reach.
    int64_t CustomerRowVersion = 0;
    int64_t SupplierRowVersion = 0;
    // The run reached the end of its steps: Waiting is complete (after a failure it may lack
    // the kinds the run did not reach).
    bool WaitingKnown = false;
    // Local time of the end.
    common::TDateTime Ended = 0;
    bool DryRun = false; // what a run would do; nothing was sent

    // Both kinds' counts together.
    int Created() const { return Suppliers.Created + Suppliers.Recreated + Customers.Created + Customers.Recreated; }
    int Updated() const { return Suppliers.Updated + Customers.Updated; }
    int Failed() const { return Suppliers.Failed + Customers.Failed; }
    int StillFailing() const { return Suppliers.StillFailing + Customers.StillFailing; }
    int TextLostCount() const { return static_cast<int>(Suppliers.TextLost.size() + Customers.TextLost.size()); }
    int WaitingCount() const { return static_cast<int>(Suppliers.Waiting.size() + Customers.Waiting.size()); }
    // The run did not go to its end (stopped, cancelled, failed or refused).
    bool Unfinished() const { return Outcome != SyncOutcome::Finished && Outcome != SyncOutcome::RecordsFailed; }
};

// The counts and watermarks of report into summary (the failures are collected as reported).
void TakeReport(const RunReport& report, bool waitingKnown, RunSummary& summary);

} // namespace adrelon::sync
