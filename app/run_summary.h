#pragma once
// What the last run did, as the status popup shows it: when it ended, how many contacts it
// created, updated and failed, and how many records wait for a retry.

#include <optional>
#include <string>

#include "common/datetime.h"

namespace adrelon::sync {
class SyncJob;
}

namespace adrelon::app {

struct LastRunSummary {
    common::TDateTime Ended = 0;
    int Created = 0; // also contacts created anew because their item was gone
    int Updated = 0;
    int Failed = 0;
    bool RunFailed = false; // the run as a whole ended with an error
    bool Cancelled = false;
    // Records of both kinds on the retry lists; unknown where the job does not say.
    std::optional<int> RetryWaiting;
};

// The summary of a job that ended at ended.
LastRunSummary SummarizeRun(const sync::SyncJob& job, common::TDateTime ended);

// The records waiting on the retry lists after job, where the job reports them. This is the
// one place the retry count comes from.
std::optional<int> RetryWaiting(const sync::SyncJob& job);

// "Letzter Abgleich 13.12.2026 09:12:05: 3 neu, 5 aktualisiert, 1 fehlgeschlagen." followed
// by " 2 warten auf Wiederholung." when known; a failed or cancelled run says so instead of
// the counts it did not finish.
std::string LastRunText(const LastRunSummary& summary);

} // namespace adrelon::app
