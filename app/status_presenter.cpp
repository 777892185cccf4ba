#include "app/status_presenter.h"

#include "app/countdown_texts.h"
#include "app/last_run.h"
#include "app/program_texts.h"
#include "app/vyn_status.h"
#include "common/text_format.h"

namespace adrelon::app {

StatusPresenter::StatusPresenter(TVynStatus& popup, std::function<common::TDateTime()> now)
    : QObject(&popup), popup_(popup), now_(std::move(now)) {}

void StatusPresenter::SetStatusLine(const std::string& text) {
    popup_.SetStatusText(text);
    emit statusLineChanged(QString::fromStdString(text));
}

void StatusPresenter::ShowState(SyncController::State state) {
    state_ = state;
    switch (state) {
    case SyncController::State::Inactive:
        popup_.ShowState(Tr(kInactive));
        emit statusLineChanged(QString::fromStdString(Tr(kInactive)));
        break;
    case SyncController::State::Running:
        textLostShown_ = false;
        popup_.ShowState(Tr(kInitializing));
        emit statusLineChanged(QString::fromStdString(Tr(kInitializing)));
        break;
    case SyncController::State::CountingDown: // the countdown follows
    case SyncController::State::Stopping:     // the run's progress stays until its end
        break;
    }
}

void StatusPresenter::ShowCountdown(int secondsLeft, int total, bool afterResume) {
    if (secondsLeft == total || nextRun_ == 0) nextRun_ = now_() + static_cast<double>(secondsLeft) / 86400.0;
    SetStatusLine(NextRunText(nextRun_, 0));
    popup_.SetProgressText(CountdownText(secondsLeft, afterResume));
    popup_.SetProgressMax(total);
    popup_.SetProgressPosition(total - secondsLeft);
}

void StatusPresenter::ShowProgress(const sync::RunProgress& progress) {
    if (progress.Step.empty()) return; // "Initialisiere..." stays until the first step
    nextRun_ = 0;
    SetStatusLine(progress.Step);
    common::TVynSimpleThreadProgress bar;
    bar.Position = progress.Done;
    bar.Max = progress.Total;
    popup_.SetProgressText(progress.Total > 0 ? ProgressText(bar) : std::string());
    popup_.SetProgressMax(progress.Total);
    popup_.SetProgressPosition(progress.Done);
}

void StatusPresenter::ShowError(const std::string& text) {
    // Errors of a run the user switched off, or of the program's end, are not shown.
    if (state_ != SyncController::State::Running) return;
    popup_.ShowMessage(Tr(kSynchronizeErrorText) + " " + text);
}

void StatusPresenter::ShowRecordFailure(const sync::RecordFailure& failure) {
    // The status the user opened stays: a record's message would hide the run's progress (the
    // records are counted in the last-run line and listed in the settings window).
    if (popup_.OpenedByUser()) return;
    if (failure.Problem != sync::RecordProblem::TextLost) {
        ShowError(failure.Message);
        return;
    }
    // Stored all the same, so no error; a first import may name hundreds: the popup shows the
    // first of a run, the last-run line counts them all.
    if (state_ != SyncController::State::Running || textLostShown_) return;
    textLostShown_ = true;
    popup_.ShowMessage(failure.Message);
}

void StatusPresenter::ShowRunEnd(const sync::RunSummary& summary) {
    popup_.SetLastRunText(LastRunText(summary));
    if (summary.Outcome == sync::SyncOutcome::Busy)
        ShowError(common::FormatText(Tr(kSyncBusy),
                                     {summary.BusyHolder > 0 ? std::to_string(summary.BusyHolder) : std::string("?")}));
    else if (summary.Outcome == sync::SyncOutcome::Failed)
        ShowError(summary.Error);
}

} // namespace adrelon::app
