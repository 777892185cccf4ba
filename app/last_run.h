#pragma once
// What the last synchronisation run did, as the windows show it: when it ended, how, the
// contacts it created and updated, the records that failed, and how many records wait for
// a retry.

#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "sync/sync_job.h"

namespace adrelon::app {

struct LastRunSummary {
    common::TDateTime Ended = 0; // local time
    sync::SyncOutcome Outcome = sync::SyncOutcome::Running;
    int Created = 0; // also the contacts created anew
    int Updated = 0;
    int Failed = 0;
    // Records waiting for a retry; empty while the run does not tell.
    std::optional<int> PendingRetries;
};

// The summary of a run that has ended.
LastRunSummary SummariseRun(const sync::SyncJob& job, common::TDateTime ended);

// The one place where the count of records waiting for a retry comes in: from what the
// ended run reports. The run's report does not carry the retry list yet, so the count stays
// empty and the windows leave its line out.
void FillRetryCount(LastRunSummary& summary, const sync::SyncJob& job);

// The lines the windows show, in the current language: the end and the outcome, the counts,
// and the retries when known. No run yet: one line saying so.
std::vector<std::string> LastRunLines(const std::optional<LastRunSummary>& summary);

} // namespace adrelon::app
