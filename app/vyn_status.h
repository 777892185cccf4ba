#pragma once
// The status popup TVynStatus, as far as this part of the program needs it: the status line,
// the progress bar with its text, and the message page, which fades in and hides again
// after five seconds.

#include <QTimer>

#include "app/scheduler_views.h"
#include "ui/vyn_form.h"

class QLabel;
class QMenu;
class QProgressBar;

namespace adrelon::app {

class TVynStatus : public adrelon::ui::TVynForm, public StatusView {
    Q_OBJECT

public:
    static constexpr int kMessageMs = 5000;

    explicit TVynStatus(QWidget* parent = nullptr);

    void SetStatusText(const std::string& text) override;
    void SetProgressText(const std::string& text) override;
    void SetProgressMax(int max) override;
    int ProgressMax() const override;
    void SetProgressPosition(int position) override;
    void ShowState(const std::string& text) override;
    void ShowMessage(const std::string& text) override;

    // Shows the popup beside the notification area (bottom right of the work area) until
    // hidden again; a second call hides it.
    void Toggle();

    // Where the desktop has no system tray: the popup becomes a small window of its own with
    // a button that opens menu (the tray menu), shown at once.
    void UseAsWindow(QMenu* menu);
    bool IsWindowMode() const { return windowMode_; }

    std::string StatusText() const;
    std::string ProgressText() const;
    std::string MessageText() const;

private:
    void PlaceAndShow();

    QLabel* status_;
    QProgressBar* progress_;
    QLabel* message_;
    QTimer hide_;
    bool windowMode_ = false;
};

} // namespace adrelon::app
