#pragma once
// What the scheduler of the main form drives besides the run: the status popup, the tray
// icon and the one-second countdown timer. The program gives its windows and a QTimer; the
// tests give fakes, so that no test waits for real seconds.

#include <functional>
#include <string>

namespace adrelon::app {

// The status popup's status line, progress bar and message page.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgressText(const std::string& text) = 0;
    virtual void SetProgressMax(int max) = 0;
    virtual int ProgressMax() const = 0;
    virtual void SetProgressPosition(int position) = 0;
    // The status line set, the progress text cleared, the position 0.
    virtual void ShowState(const std::string& text) = 0;
    // A message on the message page (shown for a few seconds).
    virtual void ShowMessage(const std::string& text) = 0;
    // What the last run did ("Letzter Abgleich ..."), shown below the progress bar.
    virtual void SetLastRunText(const std::string& text) { (void)text; }
};

// The tray icon as far as the scheduler is concerned.
class TrayView {
public:
    virtual ~TrayView() = default;
    // Image 0: synchronisation is off.
    virtual void ShowInactive() = 0;
    // Image 1 unless the animation shows another frame already.
    virtual void ShowActive() = 0;
    // The animation of a run under way.
    virtual void SetCycling(bool cycling) = 0;
};

// The countdown timer: calls the tick handler once a second while enabled.
class CountdownTimer {
public:
    virtual ~CountdownTimer() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    void SetOnTick(std::function<void()> tick) { onTick_ = std::move(tick); }

protected:
    void Tick() const {
        if (onTick_) onTick_();
    }

private:
    std::function<void()> onTick_;
};

} // namespace adrelon::app
