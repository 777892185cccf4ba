#pragma once
// How adrelon-sync prints the summary of a run: per kind what was created, updated,
// recreated, failed for the first time, still fails (it waited on the retry list), is waiting
// for a retry and may be a duplicate, with each failure's message; as text lines or as one
// JSON object.

#include <string>

#include "sync/run_summary.h"

namespace adrelon::cli {

// "finished", "records_failed", "interrupted", "failed", "busy".
const char* OutcomeName(sync::SyncOutcome outcome);

// Text lines, one block per kind:
//   suppliers: 3 created, 1 updated, 0 recreated, 1 failed, 1 still failing, 2 waiting for a retry,
//   0 possible duplicates   (one line)
//     failed: supplier 12: <message>
//     still failing: supplier 7: <message>
//     possible duplicate: <message>
//     text lost: <message>          (RPCP: a stored record's text beyond Windows-1252)
std::string SummaryText(const sync::RunSummary& summary);
// One JSON object on one line; exitCode is the program's exit status for the run.
std::string SummaryJson(const sync::RunSummary& summary, int exitCode);

} // namespace adrelon::cli
