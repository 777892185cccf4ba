#pragma once
// What the status popup says about the synchronisation: the controller's signals turned into
// the popup's status line, progress bar, message page and last-run line, in the current
// language. The status line also goes to the tray icon's tooltip.

#include <QObject>
#include <QString>

#include <functional>

#include "app/sync_controller.h"
#include "common/datetime.h"

namespace adrelon::app {

class TVynStatus;

class StatusPresenter : public QObject {
    Q_OBJECT

public:
    // A child of popup: it goes with it. now: the local time, for the time of the next run.
    explicit StatusPresenter(TVynStatus& popup, std::function<common::TDateTime()> now = &common::NowLocal);

public slots:
    void ShowState(adrelon::app::SyncController::State state);
    void ShowCountdown(int secondsLeft, int total, bool afterResume);
    void ShowProgress(const adrelon::sync::RunProgress& progress);
    void ShowRecordFailure(const adrelon::sync::RecordFailure& failure);
    void ShowRunEnd(const adrelon::sync::RunSummary& summary);

signals:
    // The status line changed ("Nächster Abgleich: 09:15:00 Uhr.", the step of a run).
    void statusLineChanged(const QString& line);

private:
    void SetStatusLine(const std::string& text);
    void ShowError(const std::string& text);

    TVynStatus& popup_;
    std::function<common::TDateTime()> now_;
    SyncController::State state_ = SyncController::State::Inactive;
    common::TDateTime nextRun_ = 0; // when the countdown under way ends
    bool textLostShown_ = false;    // a note on text RPCP cannot carry was shown in this run
};

} // namespace adrelon::app
