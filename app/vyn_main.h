#pragma once
// The main form TVynMain: hidden from its creation until the settings window of a later part
// shows it, it holds the settings' working copy and the scheduler, owns the "Aktiv" and
// "Beenden" commands of the tray menu, and answers exit, sleep and resume.

#include <QAction>
#include <QMenu>

#include <functional>
#include <memory>
#include <string>

#include "app/scheduler_views.h"
#include "app/settings_window.h"
#include "app/sync_scheduler.h"
#include "app/tray_menu.h"
#include "ui/error_dialog.h"
#include "ui/vyn_dialog.h"

namespace adrelon::app {

class TVynData;

struct MainFormContext {
    common::TVynSimpleThreadManager* Jobs = nullptr;
    rpc::TVynRpcClientManager* Clients = nullptr;
    TVynData* Data = nullptr;
    StatusView* Status = nullptr;
    TrayView* Tray = nullptr;        // null: the system tray
    CountdownTimer* Timer = nullptr; // null: a one-second timer
    std::string SettingsFileName;    // empty: the user's settings file
    std::function<common::TDateTime()> Now = &common::NowLocal;
    // Shows errors nobody handled; null: they are dropped.
    adrelon::ui::UnexpectedErrorHandler* Errors = nullptr;
    // Messages of the connection tests and the group refresh; null: the message dialog.
    MessageHandler Messages;
    // How long a job of the settings window runs before its wait overlay shows.
    std::chrono::milliseconds OverlayDelay = adrelon::ui::PanelLock::kOverlayDelay;
};

class TVynMain : public adrelon::ui::TVynDialog {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 640;
    static constexpr int kClientHeight = 480;

    explicit TVynMain(MainFormContext context);
    // Switches an active synchronisation off (cancelling and awaiting a run), then stores
    // the placement.
    ~TVynMain() override;

    // Placement, then the settings file: language, the scheduler's settings, skin names.
    void LoadSettings() override;

    // The "Aktiv" button's click handler: applies its state. Activation waits until the
    // passwords are read from where they are kept; when they cannot be, it says why and
    // stays off.
    void dxBBActiveClick();
    // Sets the "Aktiv" button and runs its click handler, as a user click would.
    void SetActive(bool active);
    // "Beenden", SIGTERM: the program ends through ExitRequested.
    void Exit();
    // The program is ending (also when the session manager ends it): the end of a run shows
    // nothing any more.
    void MarkClosing();
    // The system is about to sleep.
    void Suspend();
    // The system woke up: an active synchronisation is switched off and on again, which
    // restarts the countdown with the full interval instead of running at once.
    void Resume();

    // "Einstellungen": the first page, and the window shown and brought forward (its settings
    // read afresh); nothing while synchronisation is active, when settings are not edited.
    void dxBBSettingsClick();
    // "Speichern und schließen": stores the settings and closes the window; on an error
    // the window stays open and the error is shown.
    void dxBBSaveAndCloseClick();
    // The window's pages, toolbar and tests.
    SettingsWindow& Window() { return *window_; }

    SyncScheduler& Scheduler() { return *scheduler_; }
    QMenu& TrayMenu() { return trayPopup_->Menu(); }
    TrayPopupMenu& TrayPopup() { return *trayPopup_; }
    const std::string& InstanceId() const { return instanceId_; }
    bool Closing() const { return closing_; }
    const std::string& SkinFileName() const { return skinFileName_; }
    const std::string& SkinName() const { return skinName_; }

    QAction* dxBBActive = nullptr;
    QAction* dxBBExit = nullptr;

protected:
    // Closing the window hides it, unless a job of the window (a connection test, a group
    // refresh) still runs; while the program ends it always closes.
    void closeEvent(QCloseEvent* event) override;

signals:
    void ExitRequested();
    // The tray icon was clicked; where it is (empty when unknown).
    void TrayActivated(const QRect& geometry);

private:
    // Runs action, handing an error to the unexpected-error handler.
    void Guarded(const std::function<void()>& action);
    // The answers of the window's password loading.
    void PasswordsLoaded(const std::string& server, const std::string& database);
    void PasswordsUnavailable(const QString& message);

    MainFormContext context_;
    std::unique_ptr<CountdownTimer> ownTimer_;
    std::unique_ptr<TrayView> ownTray_;
    std::unique_ptr<TrayPopupMenu> trayPopup_;
    std::unique_ptr<SyncScheduler> scheduler_;
    SettingsWindow* window_ = nullptr; // owned as a child
    std::string settingsFileName_;
    std::string instanceId_;
    std::string skinFileName_ = "KALMIRODE.skinres";
    std::string skinName_ = "KALMIRODE";
    bool closing_ = false;
    int languageListener_ = 0;
    bool passwordsReady_ = false;  // the scheduler's settings hold the stored passwords
    bool activatePending_ = false; // activation waits for them
};

} // namespace adrelon::app
