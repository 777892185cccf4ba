#pragma once
// What the scheduler drives, recorded for the tests: the status popup, the tray icon and a
// countdown timer that ticks when the test says so.

#include <memory>
#include <string>
#include <vector>

#include "app/scheduler_views.h"
#include "sync/settings.h"
#include "tests/support/erpsim.h"
#include "tests/support/gwsim.h"

namespace adrelon::uitest {

// The login gwsim is started with.
inline constexpr const char* kSimUser = "anna";
inline constexpr const char* kSimPassword = "Gehe1m;";

// erpsim with a small generated ERP (6 customers, 4 suppliers), running.
inline std::unique_ptr<testing::ErpSim> StartSmallErp() {
    auto erp = std::make_unique<testing::ErpSim>();
    erp->Init();
    erp->Generate(6, 4);
    erp->Start();
    return erp;
}

// Settings for a run against erpsim and gwsim's RPCP port: every minute, all records at once,
// short timeouts.
inline sync::AdrelonSettings SimulatorSettings(const testing::ErpSim& erp, const testing::GwSim& gw,
                                               const std::string& user, const std::string& password) {
    sync::AdrelonSettings s;
    s.Global.Interval = 1;
    s.Global.BlockSize = 0;
    s.Database.Host = "127.0.0.1";
    s.Database.Port = erp.Port();
    s.Database.Username = erp.Login().user;
    s.Database.Password = erp.Login().password;
    s.Database.Database = erp.Login().database;
    s.Database.Tls = erp::ErpTlsMode::Off;
    s.Database.LoginTimeoutSeconds = 10;
    s.Database.QueryTimeoutSeconds = 20;
    s.Connection.Host = "127.0.0.1";
    s.Connection.Port = gw.Port("rpcp");
    s.Connection.Protocol = rpc::TVynRpcFormat::rfBinary;
    s.Connection.UseEncryption = false;
    s.Connection.Username = user;
    s.Connection.Password = password;
    s.Connection.ConnectTimeout = 5;
    s.Connection.ReadTimeout = 10;
    return s;
}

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
