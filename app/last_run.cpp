/*
 * Turns a run summary into the settings window's lines, its list of waiting records and the status
 * popup's one-line text, all through Tr, so each call follows the current language. The three
 * functions read the same summary fields: the end time, the outcome, the created, updated and
 * failed counts, and three optional parts. The still-failing and lost-text parts appear only above
 * zero, and the waiting part only when WaitingKnown is set. LastRunLines and LastRunText pass
 * different flags to FormatLocalDateTime for the end time.
 */
#include "app/last_run.h"

#include <utility>

#include "app/program_texts.h"
#include "app/settings_texts.h"
#include "common/format.h"
#include "common/text_format.h"

namespace adrelon::app {
namespace {

// Failed and Busy share the failure text; Running breaks out of the switch and, like any value not
// listed, gets the interrupted text after it.
std::string OutcomeText(sync::SyncOutcome outcome) {
    switch (outcome) {
    case sync::SyncOutcome::Finished: return Tr(kLastRunFinished);
    case sync::SyncOutcome::RecordsFailed: return Tr(kLastRunRecordsFailed);
    case sync::SyncOutcome::Interrupted: return Tr(kLastRunInterrupted);
    case sync::SyncOutcome::Failed:
    case sync::SyncOutcome::Busy: return Tr(kLastRunFailed);
    case sync::SyncOutcome::Running: break;
    }
    return Tr(kLastRunInterrupted);
}

} // namespace

std::vector<std::string> LastRunLines(const std::optional<sync::RunSummary>& summary) {
    // Without a summary the window still gets one line, so a caller never receives an empty list.
    if (!summary) return {Tr(kLastRunNone)};
    std::vector<std::string> lines;
    lines.push_back(common::FormatText(
        Tr(kLastRunEnded), {common::FormatLocalDateTime(summary->Ended, false), OutcomeText(summary->Outcome)}));
    lines.push_back(
        common::FormatText(Tr(kLastRunCounts), {std::to_string(summary->Created()), std::to_string(summary->Updated()),
                                                std::to_string(summary->Failed())}));
    // The optional lines follow the fixed two; for example StillFailing 4, TextLostCount 0 and
    // WaitingKnown true give four lines in all.
    if (summary->StillFailing() > 0)
        lines.push_back(common::FormatText(Tr(kLastRunStillFailing), {std::to_string(summary->StillFailing())}));
    if (summary->TextLostCount() > 0)
        lines.push_back(common::FormatText(Tr(kLastRunTextLost), {std::to_string(summary->TextLostCount())}));
    if (summary->WaitingKnown)
        lines.push_back(common::FormatText(Tr(kLastRunRetries), {std::to_string(summary->WaitingCount())}));
    return lines;
}

std::vector<WaitingRow> LastRunWaitingRows(const std::optional<sync::RunSummary>& summary) {
    std::vector<WaitingRow> rows;
    // An unknown waiting list gives no rows even when a summary exists, just as LastRunLines then
    // leaves out its retry line.
    if (!summary || !summary->WaitingKnown) return rows;
    rows.reserve(summary->WaitingCount());
    // The pairs put suppliers before customers, and each kind's translated name is fetched once
    // and copied into every row of that kind.
    for (const auto& [kind, name] :
         {std::pair{&summary->Suppliers, Tr(kSupplierName)}, std::pair{&summary->Customers, Tr(kCustomerName)}})
        for (const sync::RetryEntry& entry : kind->Waiting) rows.push_back({name, entry.Key, entry.Message});
    return rows;
}

std::string LastRunText(const sync::RunSummary& summary) {
    const std::string when = common::FormatLocalDateTime(summary.Ended, true);
    const std::string counts = common::FormatText(
        Tr(kStatusLastRunCounts),
        {std::to_string(summary.Created()), std::to_string(summary.Updated()), std::to_string(summary.Failed())});
    std::string text = common::FormatText(Tr(kStatusLastRun), {when}) + " ";
    // Failed and Busy get the failure word and Interrupted the cancel word before the counts;
    // every other outcome, Running included, shows only the counts.
    if (summary.Outcome == sync::SyncOutcome::Failed || summary.Outcome == sync::SyncOutcome::Busy)
        text += Tr(kStatusLastRunFailed) + " " + counts;
    else if (summary.Outcome == sync::SyncOutcome::Interrupted)
        text += Tr(kStatusLastRunCancelled) + " " + counts;
    else
        text += counts;
    // Each optional part is appended with a leading space, so a summary with none of them ends
    // right after the counts.
    if (summary.StillFailing() > 0)
        text += " " + common::FormatText(Tr(kStatusStillFailing), {std::to_string(summary.StillFailing())});
    if (summary.TextLostCount() > 0)
        text += " " + common::FormatText(Tr(kStatusTextLost), {std::to_string(summary.TextLostCount())});
    if (summary.WaitingKnown)
        text += " " + common::FormatText(Tr(kStatusRetryWaiting), {std::to_string(summary.WaitingCount())});
    return text;
}

} // namespace adrelon::app
