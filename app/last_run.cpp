#include "app/last_run.h"

#include "app/program_texts.h"
#include "app/settings_texts.h"
#include "common/format.h"
#include "ui/text_format.h"

namespace adrelon::app {
namespace {

std::string OutcomeText(sync::SyncOutcome outcome) {
    switch (outcome) {
    case sync::SyncOutcome::Finished: return Tr(kLastRunFinished);
    case sync::SyncOutcome::RecordsFailed: return Tr(kLastRunRecordsFailed);
    case sync::SyncOutcome::Interrupted: return Tr(kLastRunInterrupted);
    case sync::SyncOutcome::Failed: return Tr(kLastRunFailed);
    case sync::SyncOutcome::Running: break;
    }
    return Tr(kLastRunInterrupted);
}

} // namespace

LastRunSummary SummariseRun(const sync::SyncJob& job, common::TDateTime ended) {
    LastRunSummary summary;
    summary.Ended = ended;
    summary.Outcome = job.Outcome();
    const sync::RunReport& report = job.Report();
    for (const sync::StepResult* step : {&report.Suppliers, &report.Customers}) {
        summary.Created += step->Created + step->Recreated;
        summary.Updated += step->Updated;
        summary.Failed += step->Failed;
    }
    summary.Cancelled = report.Cancelled || summary.Outcome == sync::SyncOutcome::Interrupted;
    summary.PendingRetries = PendingRetries(job);
    return summary;
}

std::optional<int> PendingRetries(const sync::SyncJob& job) {
    if (job.Outcome() == sync::SyncOutcome::Failed) return std::nullopt;
    const sync::RunReport& report = job.Report();
    return static_cast<int>(report.Customers.Waiting.size() + report.Suppliers.Waiting.size());
}

std::vector<std::string> LastRunLines(const std::optional<LastRunSummary>& summary) {
    if (!summary) return {Tr(kLastRunNone)};
    std::vector<std::string> lines;
    lines.push_back(ui::FormatText(
        Tr(kLastRunEnded), {common::FormatLocalDateTime(summary->Ended, false), OutcomeText(summary->Outcome)}));
    lines.push_back(
        ui::FormatText(Tr(kLastRunCounts), {std::to_string(summary->Created), std::to_string(summary->Updated),
                                            std::to_string(summary->Failed)}));
    if (summary->PendingRetries)
        lines.push_back(ui::FormatText(Tr(kLastRunRetries), {std::to_string(*summary->PendingRetries)}));
    return lines;
}

std::string LastRunText(const LastRunSummary& summary) {
    const std::string when = common::FormatLocalDateTime(summary.Ended, true);
    const std::string counts =
        ui::FormatText(Tr(kStatusLastRunCounts), {std::to_string(summary.Created), std::to_string(summary.Updated),
                                                  std::to_string(summary.Failed)});
    std::string text = ui::FormatText(Tr(kStatusLastRun), {when}) + " ";
    if (summary.Outcome == sync::SyncOutcome::Failed)
        text += Tr(kStatusLastRunFailed) + " " + counts;
    else if (summary.Cancelled)
        text += Tr(kStatusLastRunCancelled) + " " + counts;
    else
        text += counts;
    if (summary.PendingRetries)
        text += " " + ui::FormatText(Tr(kStatusRetryWaiting), {std::to_string(*summary.PendingRetries)});
    return text;
}

} // namespace adrelon::app
