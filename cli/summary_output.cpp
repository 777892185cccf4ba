/*
 * Turns a sync::RunSummary into the end-of-run report, either as text lines or as one JSON object
 * on a single line. SummaryText and SummaryJson each call a per-kind helper (KindText or KindJson)
 * for suppliers and then customers, then add the run-wide fields. SummaryJson takes the exit code
 * as its own argument rather than reading it from the summary.
 */
#include "cli/summary_output.h"

#include "cli/cli_output.h"

namespace adrelon::cli {
namespace {

// Any kind other than Customer prints as "supplier".
const char* KindWord(sync::ContactKind kind) { return kind == sync::ContactKind::Customer ? "customer" : "supplier"; }

// A dry run prints only the to-create, to-update, failed and still-failing counts. The recreated,
// waiting and duplicate counts appear only in a real run. The detail lines below follow in both
// modes, so a dry run still lists duplicate and text-lost notes it does not count.
std::string KindText(const char* name, const sync::KindSummary& k, bool dryRun) {
    std::string text = std::string(name) + ": ";
    if (dryRun) {
        text += std::to_string(k.Created) + " to create, " + std::to_string(k.Updated) + " to update, " +
                std::to_string(k.Failed) + " failed, " + std::to_string(k.StillFailing) + " still failing\n";
    } else {
        text += std::to_string(k.Created) + " created, " + std::to_string(k.Updated) + " updated, " +
                std::to_string(k.Recreated) + " recreated, " + std::to_string(k.Failed) + " failed, " +
                std::to_string(k.StillFailing) + " still failing, " + std::to_string(k.Waiting.size()) +
                " waiting for a retry, " + std::to_string(k.PossibleDuplicates.size()) + " possible duplicates\n";
    }
    // Repeated failures are tagged "still failing" and first-time ones "failed", with the record's
    // own kind and key, e.g. "  failed: supplier 12: <message>". Messages are not redacted here;
    // SummaryText redacts the joined text.
    for (const sync::RecordFailure& f : k.Failures)
        text += std::string(f.Repeated ? "  still failing: " : "  failed: ") + KindWord(f.Kind) + " " +
                std::to_string(f.Key) + ": " + f.Message + "\n";
    // Duplicate and text-lost notes print only their message, with no kind or key.
    for (const sync::RecordFailure& note : k.PossibleDuplicates) text += "  possible duplicate: " + note.Message + "\n";
    for (const sync::RecordFailure& note : k.TextLost) text += "  text lost: " + note.Message + "\n";
    return text;
}

// Field order is fixed. waiting_for_retry and possible_duplicates are vector sizes, so they always
// match the listed entries.
std::string KindJson(const sync::KindSummary& k) {
    std::string json = "{\"keys\":" + std::to_string(k.Keys) + ",\"created\":" + std::to_string(k.Created) +
                       ",\"updated\":" + std::to_string(k.Updated) + ",\"recreated\":" + std::to_string(k.Recreated) +
                       ",\"failed\":" + std::to_string(k.Failed) +
                       ",\"still_failing\":" + std::to_string(k.StillFailing) +
                       ",\"waiting_for_retry\":" + std::to_string(k.Waiting.size()) +
                       ",\"possible_duplicates\":" + std::to_string(k.PossibleDuplicates.size()) + ",\"failures\":[";
    for (size_t i = 0; i < k.Failures.size(); ++i) {
        // The comma goes before every element but the first, so an empty vector gives [].
        if (i) json += ',';
        // Each message goes through Log::Redact before JsonString quotes it, so the JSON form is
        // redacted field by field.
        json += "{\"key\":" + std::to_string(k.Failures[i].Key) +
                ",\"message\":" + JsonString(Log::Redact(k.Failures[i].Message)) +
                ",\"still_failing\":" + (k.Failures[i].Repeated ? "true" : "false") + "}";
    }
    json += "],\"duplicates\":[";
    for (size_t i = 0; i < k.PossibleDuplicates.size(); ++i) {
        if (i) json += ',';
        // Duplicates are a plain array of strings, unlike failures and text_lost, whose entries
        // are objects that carry the key.
        json += JsonString(Log::Redact(k.PossibleDuplicates[i].Message));
    }
    json += "],\"text_lost\":[";
    for (size_t i = 0; i < k.TextLost.size(); ++i) {
        if (i) json += ',';
        json += "{\"key\":" + std::to_string(k.TextLost[i].Key) +
                ",\"message\":" + JsonString(Log::Redact(k.TextLost[i].Message)) + "}";
    }
    return json + "]}";
}

} // namespace

// An outcome still marked Running is reported as "interrupted".
const char* OutcomeName(sync::SyncOutcome outcome) {
    switch (outcome) {
    case sync::SyncOutcome::Finished: return "finished";
    case sync::SyncOutcome::RecordsFailed: return "records_failed";
    case sync::SyncOutcome::Failed: return "failed";
    case sync::SyncOutcome::Busy: return "busy";
    case sync::SyncOutcome::Interrupted:
    case sync::SyncOutcome::Running: return "interrupted";
    }
    // Reached only for a value outside the listed enumerators, e.g. one cast from an integer.
    return "failed";
}

std::string SummaryText(const sync::RunSummary& summary) {
    std::string text = KindText("suppliers", summary.Suppliers, summary.DryRun) +
                       KindText("customers", summary.Customers, summary.DryRun);
    // The user-field line appears only when at least one error was counted.
    if (summary.UserFieldErrors > 0)
        text += "user fields: " + std::to_string(summary.UserFieldErrors) + " could not be created\n";
    // Redaction runs once over the whole joined text, covering the counts and every message line.
    return Log::Redact(text);
}

std::string SummaryJson(const sync::RunSummary& summary, int exitCode) {
    std::string json = "{\"outcome\":" + JsonString(OutcomeName(summary.Outcome)) +
                       ",\"exit_code\":" + std::to_string(exitCode) +
                       ",\"dry_run\":" + (summary.DryRun ? "true" : "false");
    // The error key is left out entirely when Error is empty, so readers must treat it as
    // optional.
    if (!summary.Error.empty()) json += ",\"error\":" + JsonString(Log::Redact(summary.Error));
    json += ",\"suppliers\":" + KindJson(summary.Suppliers) + ",\"customers\":" + KindJson(summary.Customers) +
            ",\"user_field_errors\":" + std::to_string(summary.UserFieldErrors) +
            ",\"watermarks\":{\"customer\":" + std::to_string(summary.CustomerRowVersion) +
            ",\"supplier\":" + std::to_string(summary.SupplierRowVersion) + "}}";
    return json;
}

} // namespace adrelon::cli
