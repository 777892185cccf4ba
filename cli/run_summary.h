#pragma once
// The summary adrelon-sync prints at the end of a run: per kind what was created, updated,
// recreated, failed, is waiting for a retry and may be a duplicate, with each failure's
// message; as text lines or as one JSON object.

#include <cstdint>
#include <string>
#include <vector>

#include "sync/sync_job.h"

namespace adrelon::cli {

struct KindSummary {
    int Keys = 0;
    int Created = 0;
    int Updated = 0;
    int Recreated = 0;
    int Failed = 0;
    int WaitingForRetry = 0;
    int PossibleDuplicates = 0;
    std::vector<sync::RecordFailure> Failures;
    std::vector<std::string> DuplicateNotes; // one line per possible duplicate
};

struct RunSummary {
    std::string Outcome; // "finished", "records_failed", "interrupted", "failed", "busy"
    int ExitCode = 0;
    std::string Error; // why the run failed
    KindSummary Suppliers;
    KindSummary Customers;
    int UserFieldErrors = 0;
    int64_t CustomerRowVersion = 0;
    int64_t SupplierRowVersion = 0;
    bool DryRun = false;
};

// The counts of report; the failures are collected by the caller as they are reported.
void TakeCounts(const sync::RunReport& report, RunSummary& summary);

// The records left waiting for a retry and the possible duplicates the run named.
void FillRetryFigures(const sync::SyncJob& job, RunSummary& summary);

// "finished", ... for an outcome.
const char* OutcomeName(sync::SyncOutcome outcome);

// Text lines, one block per kind:
//   suppliers: 3 created, 1 updated, 0 recreated, 1 failed, 1 waiting for a retry, 0 possible duplicates
//     failed: supplier 12: <message>
std::string SummaryText(const RunSummary& summary);
// One JSON object on one line.
std::string SummaryJson(const RunSummary& summary);

} // namespace adrelon::cli
