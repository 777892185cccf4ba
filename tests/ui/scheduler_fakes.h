#pragma once
// What the scheduler drives, recorded for the tests: the status popup, the tray icon and a
// countdown timer that ticks when the test says so.

#include <string>
#include <vector>

#include "app/scheduler_views.h"

namespace adrelon::uitest {

class RecordingStatus : public adrelon::app::StatusView {
public:
    void SetStatusText(const std::string& text) override {
        status = text;
        if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
    }
    void SetProgressText(const std::string& text) override { progressText = text; }
    void SetProgressMax(int value) override { max = value; }
    int ProgressMax() const override { return max; }
    void SetProgressPosition(int value) override { position = value; }
    void ShowState(const std::string& text) override {
        SetStatusText(text);
        progressText.clear();
        position = 0;
        states.push_back(text);
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

    std::string status, progressText;
    int max = 100, position = 0;
    std::vector<std::string> states, messages;
    std::vector<std::string> statuses; // every status line set, repeats dropped
};

class RecordingTray : public adrelon::app::TrayView {
public:
    void ShowInactive() override { active = false; }
    void ShowActive() override { active = true; }
    void SetCycling(bool value) override { cycling = value; }
    bool active = false, cycling = false;
};

// Ticks only while enabled, as a timer does.
class ManualTimer : public adrelon::app::CountdownTimer {
public:
    void SetEnabled(bool value) override { enabled = value; }
    bool Enabled() const override { return enabled; }
    // One second passes; false when the timer was off.
    bool Fire() {
        if (!enabled) return false;
        Tick();
        return true;
    }
    bool enabled = false;
};

} // namespace adrelon::uitest
