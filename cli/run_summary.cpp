/*
 * Turns the results of a sync run into the summary the CLI prints, as plain text or as one JSON
 * object. TakeCounts copies the step counts, failures excluded, and the watermarks out of a
 * RunReport. FillRetryFigures adds the retry-list and duplicate figures from the job's report. The
 * caller runs both before formatting. SummaryText and SummaryJson then read the filled RunSummary.
 * Every message taken from the sync layer goes through Log::Redact before it is written.
 */
#include "cli/run_summary.h"

#include "cli/cli_output.h"
#include "sync/retry_list.h"

namespace adrelon::cli {
namespace {

// Copies only the counts. WaitingForRetry and PossibleDuplicates come from FillRetryFigures, and
// the list of failures is filled elsewhere.
void TakeStep(const sync::StepResult& step, KindSummary& kind) {
    kind.Keys = step.Keys;
    kind.Created = step.Created;
    kind.Updated = step.Updated;
    kind.Recreated = step.Recreated;
    kind.Failed = step.Failed;
}

const char* KindWord(sync::ContactKind kind) { return kind == sync::ContactKind::Customer ? "customer" : "supplier"; }

std::string KindText(const char* name, const KindSummary& k, bool dryRun) {
    std::string text = std::string(name) + ": ";
    // A dry run has no recreated, waiting or duplicate figures, so its line shows only the three
    // counts a plan can have.
    if (dryRun) {
        text += std::to_string(k.Created) + " to create, " + std::to_string(k.Updated) + " to update, " +
                std::to_string(k.Failed) + " failed\n";
    } else {
        text += std::to_string(k.Created) + " created, " + std::to_string(k.Updated) + " updated, " +
                std::to_string(k.Recreated) + " recreated, " + std::to_string(k.Failed) + " failed, " +
                std::to_string(k.WaitingForRetry) + " waiting for a retry, " + std::to_string(k.PossibleDuplicates) +
                " possible duplicates\n";
    }
    // Messages here are not redacted one by one, because SummaryText redacts the whole text at the
    // end.
    for (const sync::RecordFailure& f : k.Failures)
        text += "  failed: " + std::string(KindWord(f.Kind)) + " " + std::to_string(f.Key) + ": " + f.Message + "\n";
    for (const std::string& note : k.DuplicateNotes) text += "  possible duplicate: " + note + "\n";
    return text;
}

std::string KindJson(const KindSummary& k) {
    std::string json = "{\"keys\":" + std::to_string(k.Keys) + ",\"created\":" + std::to_string(k.Created) +
                       ",\"updated\":" + std::to_string(k.Updated) + ",\"recreated\":" + std::to_string(k.Recreated) +
                       ",\"failed\":" + std::to_string(k.Failed) +
                       ",\"waiting_for_retry\":" + std::to_string(k.WaitingForRetry) +
                       ",\"possible_duplicates\":" + std::to_string(k.PossibleDuplicates) + ",\"failures\":[";
    for (size_t i = 0; i < k.Failures.size(); ++i) {
        if (i) json += ',';
        // Each failure gives only its key and message. The kind is known from whether it sits
        // under "suppliers" or "customers".
        json += "{\"key\":" + std::to_string(k.Failures[i].Key) +
                ",\"message\":" + JsonString(Log::Redact(k.Failures[i].Message)) + "}";
    }
    json += "],\"duplicates\":[";
    for (size_t i = 0; i < k.DuplicateNotes.size(); ++i) {
        if (i) json += ',';
        json += JsonString(Log::Redact(k.DuplicateNotes[i]));
    }
    return json + "]}";
}

} // namespace

void TakeCounts(const sync::RunReport& report, RunSummary& summary) {
    TakeStep(report.Suppliers, summary.Suppliers);
    TakeStep(report.Customers, summary.Customers);
    summary.UserFieldErrors = report.UserFieldErrors;
    summary.CustomerRowVersion = report.CustomerRowVersion;
    summary.SupplierRowVersion = report.SupplierRowVersion;
}

void FillRetryFigures(const sync::SyncJob& job, RunSummary& summary) {
    const auto fill = [](const sync::StepResult& step, KindSummary& kind) {
        // The figures are the sizes of the step's lists, and the notes are the duplicate messages.
        // The notes are cleared first, so filling twice does not duplicate them.
        kind.WaitingForRetry = static_cast<int>(step.Waiting.size());
        kind.PossibleDuplicates = static_cast<int>(step.PossibleDuplicates.size());
        kind.DuplicateNotes.clear();
        for (const sync::RecordFailure& note : step.PossibleDuplicates) kind.DuplicateNotes.push_back(note.Message);
    };
    const sync::RunReport& report = job.Report();
    fill(report.Suppliers, summary.Suppliers);
    fill(report.Customers, summary.Customers);
}

const char* OutcomeName(sync::SyncOutcome outcome) {
    switch (outcome) {
    case sync::SyncOutcome::Finished: return "finished";
    case sync::SyncOutcome::RecordsFailed: return "records_failed";
    case sync::SyncOutcome::Failed: return "failed";
    case sync::SyncOutcome::Interrupted:
    // A run still marked Running when it is summarised is reported as interrupted.
    case sync::SyncOutcome::Running: return "interrupted";
    }
    // Reached only for a value outside the listed outcomes. Such a value is reported as a failure.
    return "failed";
}

std::string SummaryText(const RunSummary& summary) {
    std::string text = KindText("suppliers", summary.Suppliers, summary.DryRun) +
                       KindText("customers", summary.Customers, summary.DryRun);
    if (summary.UserFieldErrors > 0)
        text += "user fields: " + std::to_string(summary.UserFieldErrors) + " could not be created\n";
    return Log::Redact(text);
}

std::string SummaryJson(const RunSummary& summary) {
    std::string json = "{\"outcome\":" + JsonString(summary.Outcome) +
                       ",\"exit_code\":" + std::to_string(summary.ExitCode) +
                       ",\"dry_run\":" + (summary.DryRun ? "true" : "false");
    // The "error" key is added only when there is an error text, so a successful run's JSON has no
    // empty error field.
    if (!summary.Error.empty()) json += ",\"error\":" + JsonString(Log::Redact(summary.Error));
    json += ",\"suppliers\":" + KindJson(summary.Suppliers) + ",\"customers\":" + KindJson(summary.Customers) +
            ",\"user_field_errors\":" + std::to_string(summary.UserFieldErrors) +
            ",\"watermarks\":{\"customer\":" + std::to_string(summary.CustomerRowVersion) +
            ",\"supplier\":" + std::to_string(summary.SupplierRowVersion) + "}}";
    return json;
}

} // namespace adrelon::cli
