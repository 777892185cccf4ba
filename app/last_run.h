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
    int Created = 0; // also the contacts created anew because their item was gone
    int Updated = 0;
    int Failed = 0;
    bool Cancelled = false;
    // Records of both kinds on the retry lists after the run; unknown when the run failed
    // before it reached them.
    std::optional<int> PendingRetries;
};

// The summary of a run that has ended.
LastRunSummary SummariseRun(const sync::SyncJob& job, common::TDateTime ended);

// The records waiting on the retry lists after job, as its report gives them; the one place
// the windows take the retry count from.
std::optional<int> PendingRetries(const sync::SyncJob& job);

// The settings window's lines, in the current language: the end and the outcome, the counts,
// and the retries when known. No run yet: one line saying so.
std::vector<std::string> LastRunLines(const std::optional<LastRunSummary>& summary);

// The status popup's line: "Letzter Abgleich 13.12.2026 09:12:05: 3 neu, 5 aktualisiert,
// 1 fehlgeschlagen." followed by " 2 warten auf Wiederholung." when known; a failed or
// cancelled run says so before the counts.
std::string LastRunText(const LastRunSummary& summary);

} // namespace adrelon::app
