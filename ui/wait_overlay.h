#pragma once
// The lock a background job puts on a control of a window: the control is disabled while the
// job runs and, once the job has run for a second, covered by a wait overlay: the greyed
// picture of the control, and over it a box with the job's title and status, a progress bar
// and the button "&Abbrechen" that cancels the job.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <string>

#include "common/vyn_simplethread.h"

class QProgressBar;
class QPushButton;

namespace adrelon::ui {

// The overlay over a locked control; drawn from the job's progress.
class WaitOverlay : public QWidget {
    Q_OBJECT

public:
    // Box width: half the overlay, within these bounds.
    static constexpr int kMinBoxWidth = 250;
    static constexpr int kMaxBoxWidth = 800;
    static constexpr int kCancelWidth = 100;

    WaitOverlay(QWidget& control, std::weak_ptr<common::TVynSimpleThread> job, bool showProgress, bool showCancel);

    // The cancel button's caption in the current language (its former key still read).
    static std::string CancelCaption();

    // What the cancel button does (also Escape in the window): cancels the job once.
    void CancelJob();
    // Takes the job's texts and progress and redraws.
    void Show(const common::TVynSimpleThreadProgress& progress);
    const QString& Title() const { return title_; }
    const QString& Status() const { return status_; }
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* ProgressBar() const { return progress_; }
    // The box with title, status, bar and button, in overlay coordinates.
    QRect BoxRect() const { return box_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TakeSnapshot();
    void Relayout();
    int TitleHeight(int width) const;
    int StatusHeight(int width) const;

    QPointer<QWidget> control_;
    std::weak_ptr<common::TVynSimpleThread> job_;
    QPixmap snapshot_;
    QString title_, status_;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QRect box_;
};

// Disables control while the job runs; shows the overlay after delay.
class PanelLock : public common::JobLock {
public:
    static constexpr std::chrono::milliseconds kOverlayDelay{1000};

    explicit PanelLock(QWidget& control, std::chrono::milliseconds delay = kOverlayDelay);
    ~PanelLock() override;

    void Lock() override;
    void Unlock() override;
    bool Update(common::TVynSimpleThread& job, bool force) override;

    // The overlay while shown.
    WaitOverlay* Overlay() const { return overlay_; }

private:
    void ShowOverlay(common::TVynSimpleThread& job);

    QPointer<QWidget> control_;
    QPointer<QWidget> focusBefore_;
    QPointer<WaitOverlay> overlay_;
    std::chrono::milliseconds delay_;
    std::chrono::steady_clock::time_point started_{};
    bool timing_ = false;
    // Shows the overlay once the delay has passed, whether or not the job polls meanwhile.
    QTimer overlayTimer_;
    std::weak_ptr<common::TVynSimpleThread> job_;
};

} // namespace adrelon::ui
