#pragma once
// The status popup TVynStatus: a small borderless window beside the notification area. Its
// status page shows the status line, the progress bar with its text and what the last run
// did; its message page shows an error for five seconds. It fades in and out where the
// desktop composites windows (elsewhere it appears and goes without the blend, with the same
// timing). Where no system tray exists it becomes a small window of its own with the tray
// menu behind a button.

#include <QElapsedTimer>
#include <QPoint>
#include <QTimer>

#include <functional>
#include <optional>

#include "ui/vyn_form.h"

class QLabel;
class QMenu;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace adrelon::app {

class TVynStatus : public adrelon::ui::TVynForm {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 506;
    static constexpr int kMessageMs = 5000;
    static constexpr int kFaderMs = 40;
    static constexpr int kFadeStep = 20;

    enum class Fade { None, In, Out };

    explicit TVynStatus(QWidget* parent = nullptr);

    // The status line, the progress bar's text, range and position.
    void SetStatusText(const std::string& text);
    void SetProgressText(const std::string& text);
    void SetProgressMax(int max);
    int ProgressMax() const;
    void SetProgressPosition(int position);
    // The status line set, the progress text cleared, the position 0.
    void ShowState(const std::string& text);
    // The message page, faded in; it fades out after five seconds or when clicked.
    void ShowMessage(const std::string& text);
    // What the last run did ("Letzter Abgleich ..."), below the progress bar.
    void SetLastRunText(const std::string& text);

    // Shows the popup, after the platform's tooltip delay when it is not visible yet.
    void FadeIn();
    // Hides the popup, fading.
    void FadeOut();
    // A left click on the tray icon: in when hidden or going, out when shown. Opened so, the
    // popup takes the focus: Escape or a click outside it hides it again.
    void Toggle();
    // Where the tray icon is now, in screen coordinates (empty where the tray does not say);
    // asked each time the popup shows.
    void SetTrayLocator(std::function<QRect()> locator) { trayLocator_ = std::move(locator); }
    // Where the icon was last clicked, for a tray that does not say where its icon is (a
    // StatusNotifierItem host). Neither: the bottom right corner of the primary screen.
    void SetClickPoint(const std::optional<QPoint>& click) { trayClick_ = click; }
    // Shown by the user's click on the icon (not by a message of the run).
    bool OpenedByUser() const { return openedByUser_; }

    // Where the desktop has no system tray: a window of its own with a button that opens
    // menu (the tray menu), shown at once and kept until a tray host comes (UseAsPopup).
    void UseAsWindow(QMenu* menu);
    // The popup again, hidden (a tray host has come).
    void UseAsPopup();
    bool IsWindowMode() const { return windowMode_; }

    // The timers' steps (public for the tests, which step them instead of waiting).
    void FaderTimer();
    void MessageTimeTimer();
    Fade FadeState() const { return fadeState_; }
    int Opacity() const { return opacity_; }
    const QTimer& Fader() const { return fader_; }
    const QTimer& MessageTime() const { return messageTime_; }

    bool MessagePageShown() const;
    // The progress bar is hidden while it has nothing to show (no text, no position).
    bool ProgressBarShown() const;
    std::string StatusText() const;
    std::string ProgressText() const;
    std::string MessageText() const;
    std::string LastRunText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowPage(QWidget* page);
    void FitHeight();
    void SelectStatusPage();
    void SelectMessagePage();
    void UpdateProgressVisibility();
    void PlaceNearTray();
    void SetOpacity(int opacity);
    void Retranslate();

    QStackedWidget* pages_;
    QWidget* statusPage_;
    QWidget* messagePage_;
    QLabel* status_;
    QProgressBar* progress_;
    QLabel* lastRun_;
    QLabel* message_;
    QToolButton* close_;
    QToolButton* menuButton_ = nullptr;
    QTimer fader_;
    QTimer messageTime_;
    std::optional<QPoint> trayClick_;
    Fade fadeState_ = Fade::None;
    int opacity_ = 0;
    bool windowMode_ = false;
    std::function<QRect()> trayLocator_;
    bool openedByUser_ = false; // shown by Toggle, not by a message
    QElapsedTimer leftByFocus_; // when a loss of the focus closed it
    bool runShown_ = false;     // a run's summary replaced "no run yet"
};

} // namespace adrelon::app
