/*
 * Condenses a finished sync job's report into the counts and flags the status popup shows, and
 * formats them as one line of last-run text.
 */
#include "app/run_summary.h"

#include "app/program_texts.h"
#include "common/format.h"
#include "sync/sync_job.h"
#include "ui/text_format.h"

namespace adrelon::app {

LastRunSummary SummarizeRun(const sync::SyncJob& job, common::TDateTime ended) {
    const sync::RunReport& report = job.Report();
    LastRunSummary summary;
    summary.Ended = ended;
    // Supplier and customer steps are added together, and recreated contacts count as created: 2
    // created plus 1 recreated suppliers and 3 created customers give Created 6.
    for (const sync::StepResult* step : {&report.Suppliers, &report.Customers}) {
        summary.Created += step->Created + step->Recreated;
        summary.Updated += step->Updated;
        summary.Failed += step->Failed;
    }
    // User field errors add to Failed on top of both steps' failures.
    summary.Failed += report.UserFieldErrors;
    summary.RunFailed = job.Outcome() == sync::SyncOutcome::Failed;
    // A report flagged cancelled and a job that ended interrupted both count as cancelled.
    summary.Cancelled = report.Cancelled || job.Outcome() == sync::SyncOutcome::Interrupted;
    summary.RetryWaiting = RetryWaiting(job);
    return summary;
}

std::optional<int> RetryWaiting(const sync::SyncJob&) {
    // The run report does not carry the retry lists' size yet; until it does the popup
    // leaves the count out rather than show a guess.
    return std::nullopt;
}

std::string LastRunText(const LastRunSummary& summary) {
    const std::string when = common::FormatLocalDateTime(summary.Ended, true);
    const std::string counts =
        ui::FormatText(Tr(kLastRunCounts), {std::to_string(summary.Created), std::to_string(summary.Updated),
                                            std::to_string(summary.Failed)});
    std::string text = ui::FormatText(Tr(kLastRun), {when}) + " ";
    // A failed run wins over a cancelled one; each puts its word before the same counts.
    if (summary.RunFailed)
        text += Tr(kLastRunFailed) + " " + counts;
    else if (summary.Cancelled)
        text += Tr(kLastRunCancelled) + " " + counts;
    else
        text += counts;
    // When RetryWaiting is empty, the retry sentence is left out altogether.
    if (summary.RetryWaiting) text += " " + ui::FormatText(Tr(kRetryWaiting), {std::to_string(*summary.RetryWaiting)});
    return text;
}

} // namespace adrelon::app
