#include "app/last_run.h"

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
    FillRetryCount(summary, job);
    return summary;
}

void FillRetryCount(LastRunSummary& summary, const sync::SyncJob& /*job*/) { summary.PendingRetries.reset(); }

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

} // namespace adrelon::app
