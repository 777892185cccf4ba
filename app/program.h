#pragma once
// The desktop program's composition root: one place creates the program's objects, wires
// them with signals and owns them. They are members in the order they depend on each other,
// so that destruction, the reverse order, never reaches an object already gone: the windows
// and the tray go first, then the controller, the data module (temporary folder, language
// manager), the jobs and last the server connections.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/connection_tests.h"
#include "common/datetime.h"
#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclientmanager.h"
#include "ui/error_dialog.h"
#include "ui/wait_overlay.h"

namespace adrelon::app {

// The name of the single-instance lock.
inline constexpr const char* kInstanceName = "ED1A12E8-A986-4384-9156-14EC694D8C6A";

class JobBridge;
class SleepWatcher;
class StatusPresenter;
class SyncController;
class SystemTray;
class TerminationSignals;
class TrayPopupMenu;
class TVynData;
class TVynMain;
class TVynStatus;

// What may differ from the installed program (the tests set these).
struct ProgramOptions {
    std::string SettingsFileName;            // empty: the user's settings file
    std::optional<QDBusConnection> SleepBus; // logind's bus; none: the system bus
    bool CatchTermination = true;            // SIGTERM and SIGINT end the program
    // Messages of the settings window's tests; null: the message dialog.
    MessageHandler Messages;
    std::chrono::milliseconds OverlayDelay = adrelon::ui::PanelLock::kOverlayDelay;
    std::function<common::TDateTime()> Now = &common::NowLocal;
};

class Program : public QObject {
    Q_OBJECT

public:
    explicit Program(ProgramOptions options = {});
    ~Program() override;

    // Reads the settings; with AutoActivate set, "Aktiv" goes down as if clicked.
    void Start();
    // Shows an error nobody handled.
    void ShowError(const std::string& message);

    SyncController& Controller() { return *controller_; }
    TVynMain& MainForm() { return *main_; }
    TVynStatus& Popup() { return *popup_; }
    TrayPopupMenu& Menu() { return *menu_; }
    SystemTray& Tray() { return *tray_; }
    TVynData& Data() { return *data_; }
    common::TVynSimpleThreadManager& Jobs() { return jobs_; }
    rpc::TVynRpcClientManager& Clients() { return clients_; }
    adrelon::ui::UnexpectedErrorHandler& Errors() { return errors_; }

public slots:
    // "Beenden", SIGTERM, the session manager: the run under way stops (its records finish,
    // or the grace ends them), then finished. Asked again while stopping: the run is aborted.
    void Quit();
    // "Aktiv" clicked: its new state applied, with the controls' values (saved or not).
    // Activation waits until the passwords are read; when they cannot be, it says why and
    // stays off.
    void ApplyActive();

signals:
    // Quit is complete: nothing runs; the event loop may end.
    void finished();

private:
    void Wire();
    // The passwords read from where they are kept go into the working copy.
    void TakePasswords(const std::string& server, const std::string& database);
    // Where the desktop has no system tray, the popup becomes the program's window; when a
    // tray comes, the popup again.
    void ChooseTrayOrWindow(bool trayAvailable);

    ProgramOptions options_;
    std::string settingsFileName_;
    // First: a SIGTERM that comes during the start waits in its pipe until the loop runs.
    std::unique_ptr<TerminationSignals> termination_;
    rpc::TVynRpcClientManager clients_;
    common::TVynSimpleThreadManager jobs_; // after the clients: its jobs go first
    std::unique_ptr<JobBridge> bridge_;
    adrelon::ui::UnexpectedErrorHandler errors_;
    std::unique_ptr<TVynData> data_;
    std::unique_ptr<SyncController> controller_;
    std::unique_ptr<TVynMain> main_;
    std::unique_ptr<TrayPopupMenu> menu_; // its actions belong to main_
    std::unique_ptr<TVynStatus> popup_;
    StatusPresenter* presenter_ = nullptr; // a child of popup_
    std::unique_ptr<SystemTray> tray_;     // shows menu_
    std::unique_ptr<SleepWatcher> sleep_;
    bool quitting_ = false;
    bool passwordsReady_ = false;  // the working copy holds the stored passwords
    bool activatePending_ = false; // "Aktiv" waits for them
};

// Runs the program; a second instance of the user returns at once, silently.
int RunProgram(int argc, char** argv);

} // namespace adrelon::app
