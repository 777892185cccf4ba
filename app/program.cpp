/*
 * Builds and wires the desktop program. The constructor resolves the settings file and creates the
 * sync controller, the settings window, the tray menu, the status popup with its presenter, the
 * tray and the sleep watcher; Wire then connects their signals. Start loads the settings and may
 * switch sync on, while ApplyActive and TakePasswords use passwordsReady_ and activatePending_ so
 * that activation waits for the stored passwords. Quit asks the controller to shut down, and
 * finished is emitted only when shutDownFinished arrives while quitting_ is set. RunProgram guards
 * the single instance, runs the event loop and leaves it on finished.
 */
#include "app/program.h"

#include <QCursor>
#include <QPointer>

#include "app/application.h"
#include "app/job_bridge.h"
#include "app/program_texts.h"
#include "app/sleep_watcher.h"
#include "app/status_presenter.h"
#include "app/sync_controller.h"
#include "app/system_tray.h"
#include "app/termination_signals.h"
#include "app/tray_menu.h"
#include "app/vyn_data.h"
#include "app/vyn_main.h"
#include "app/vyn_status.h"
#include "common/files.h"
#include "common/identifiers.h"
#include "common/instance.h"

namespace adrelon::app {
namespace {

adrelon::ui::ErrorDialogTexts ErrorTexts() { return {Tr(kExceptionTitle), Tr(kExceptionText), Tr(kShowException)}; }

// The settings file: the given one, else the user's in the data folder.
std::string SettingsFileNameFor(const ProgramOptions& options, std::string& problem) {
    // With an explicit name IniFileName is not called, so problem stays empty.
    if (!options.SettingsFileName.empty()) return options.SettingsFileName;
    try {
        return common::IniFileName("Adrelon");
    } catch (const std::exception& error) {
        // The data folder cannot be made: the program still starts and says why.
        problem = error.what();
        // The fallback name is built without the folder being made; problem makes the constructor
        // show the error after everything is wired.
        return common::GetAppDataFolder() + "Adrelon.ini";
    }
}

} // namespace

Program::Program(ProgramOptions options)
    : options_(std::move(options)),
      termination_(options_.CatchTermination ? std::make_unique<TerminationSignals>() : nullptr),
      bridge_(std::make_unique<JobBridge>(jobs_, clients_)), errors_(&ErrorTexts), data_(std::make_unique<TVynData>()) {
    std::string problem;
    settingsFileName_ = SettingsFileNameFor(options_, problem);
    // Keys and data live in the settings file's folder, with a trailing slash added.
    const std::string folder = common::FolderOf(settingsFileName_) + "/";
    // One id for this run, shared by the controller and the settings window.
    const std::string instanceId = common::NewUniqueHash();

    SyncControllerContext sync;
    sync.Jobs = &jobs_;
    sync.Clients = &clients_;
    sync.SettingsFileName = settingsFileName_;
    sync.KeyFolder = folder;
    sync.DataFolder = folder;
    sync.TransferFolder = data_->TempFolder();
    sync.InstanceId = instanceId;
    controller_ = std::make_unique<SyncController>(std::move(sync));

    MainFormContext form;
    form.Jobs = &jobs_;
    form.Clients = &clients_;
    form.Data = data_.get();
    form.SettingsFileName = settingsFileName_;
    form.InstanceId = instanceId;
    form.Errors = &errors_;
    form.Messages = options_.Messages;
    form.OverlayDelay = options_.OverlayDelay;
    main_ = std::make_unique<TVynMain>(std::move(form));

    TrayMenuContext menu;
    menu.Data = data_.get();
    menu.Owner = main_.get();
    // The menu reads these through lambdas, so at each call it sees the current file name, window
    // visibility and sync state rather than values taken now.
    menu.SettingsFileName = [this] { return settingsFileName_; };
    menu.SettingsVisible = [this] { return main_->isVisible(); };
    menu.SyncActive = [this] { return controller_->Active(); };
    menu.OnActive = [this] { ApplyActive(); };
    // Settings open only while sync is inactive.
    menu.OnSettings = [this] {
        if (!controller_->Active()) main_->dxBBSettingsClick();
    };
    menu.OnExit = [this] { Quit(); };
    menu.OnError = [this](const std::string& message) { ShowError(message); };
    menu_ = std::make_unique<TrayPopupMenu>(std::move(menu));
    // The window shares the menu's two actions, so ApplyActive reads and sets the very check state
    // the menu shows.
    main_->dxBBActive = menu_->dxBBActive;
    main_->dxBBExit = menu_->dxBBExit;

    popup_ = std::make_unique<TVynStatus>();
    presenter_ = new StatusPresenter(*popup_, options_.Now);
    tray_ = std::make_unique<SystemTray>(*data_, &menu_->Menu());
    // Tests can hand in their own bus; otherwise the system bus is watched.
    sleep_ = std::make_unique<SleepWatcher>(options_.SleepBus ? *options_.SleepBus : QDBusConnection::systemBus());
    Wire();
    // Known at once without a session bus or with an XEmbed tray; else when the bus answers.
    if (const std::optional<bool> available = tray_->Available()) ChooseTrayOrWindow(*available);
    // Shown last, once the error handler, windows and tray exist.
    if (!problem.empty()) ShowError(problem);
}

Program::~Program() = default;

void Program::Wire() {
    SyncController* controller = controller_.get();
    // The controller's state, everywhere it shows.
    connect(controller, &SyncController::stateChanged, tray_.get(), &SystemTray::ShowState);
    connect(controller, &SyncController::stateChanged, menu_.get(), &TrayPopupMenu::UpdateEnabling);
    connect(controller, &SyncController::stateChanged, presenter_, &StatusPresenter::ShowState);
    connect(controller, &SyncController::countdownChanged, presenter_, &StatusPresenter::ShowCountdown);
    connect(controller, &SyncController::progressChanged, presenter_, &StatusPresenter::ShowProgress);
    connect(controller, &SyncController::recordFailed, presenter_, &StatusPresenter::ShowRecordFailure);
    connect(controller, &SyncController::runEnded, presenter_, &StatusPresenter::ShowRunEnd);
    // The settings window refreshes from the controller's stored summary rather than from the
    // signal's argument.
    connect(controller, &SyncController::runEnded, main_.get(),
            [this] { main_->Content().ShowLastRun(controller_->LastRun()); });
    connect(presenter_, &StatusPresenter::statusLineChanged, tray_.get(), &SystemTray::SetStatusLine);
    // shutDownFinished alone does not end the program; only a shutdown started by Quit does.
    connect(controller, &SyncController::shutDownFinished, this, [this] {
        if (quitting_) emit finished();
    });

    // The settings window: what it reads and saves is the controller's working copy; the
    // passwords follow from where they are kept.
    SettingsContent* window = &main_->Content();
    // A reload replaces the working copy, so the passwords count as unread again.
    connect(main_.get(), &TVynMain::settingsLoaded, this, [this](const sync::AdrelonSettings& settings) {
        controller_->SetSettings(settings);
        passwordsReady_ = false;
    });
    connect(window, &SettingsContent::PasswordsLoaded, this, &Program::TakePasswords);
    // A failure matters only while activation waits; then Aktiv is unchecked and the message
    // shown.
    connect(window, &SettingsContent::PasswordsUnavailable, this, [this](const QString& message) {
        if (!activatePending_) return; // said when activation needs them
        activatePending_ = false;
        main_->dxBBActive->setChecked(false);
        ShowError(message.toStdString());
    });
    connect(main_.get(), &TVynMain::visibilityChanged, menu_.get(), &TrayPopupMenu::UpdateEnabling);
    connect(window, &SettingsContent::SaveAndCloseClicked, this,
            [this] { main_->SaveAndClose(controller_->Settings()); });
    // After a save the working copy is replaced and the window hidden; the passwords are read only
    // if the copy did not hold them yet.
    connect(window, &SettingsContent::Saved, this, [this](const sync::AdrelonSettings& settings) {
        controller_->SetSettings(settings);
        main_->hide();
        if (!passwordsReady_) main_->Content().LoadPasswords();
    });

    // A new language: the texts built in code again, with the new date and number formats.
    connect(&data_->Lang(), &ui::TVynLang::languageChanged, this, [this] {
        // The last-run lines are rebuilt even without a run, so the no-run line also appears in
        // the new language.
        controller_->Republish();
        if (controller_->LastRun()) presenter_->ShowRunEnd(*controller_->LastRun());
        main_->Content().ShowLastRun(controller_->LastRun());
    });

    // A left click on the icon shows or hides the popup; the menu opening hides it. A tray that
    // does not say where the icon is (a StatusNotifierItem host) was clicked where the pointer is.
    connect(tray_.get(), &SystemTray::Activated, popup_.get(), [this](const QRect& geometry) {
        // An invalid geometry means a StatusNotifierItem host, so the pointer's current position
        // is taken as the click point.
        if (!geometry.isValid()) popup_->SetClickPoint(QCursor::pos());
        popup_->Toggle();
    });
    // QPointer makes the locator return an empty rectangle once the tray is gone, instead of
    // calling a deleted object.
    popup_->SetTrayLocator([tray = QPointer<SystemTray>(tray_.get())] { return tray ? tray->Geometry() : QRect(); });
    connect(menu_.get(), &TrayPopupMenu::Opened, popup_.get(), &TVynStatus::FadeOut);
    connect(tray_.get(), &SystemTray::availabilityChanged, this, &Program::ChooseTrayOrWindow);

    connect(sleep_.get(), &SleepWatcher::Suspending, controller, &SyncController::Suspend);
    connect(sleep_.get(), &SleepWatcher::Resumed, controller, &SyncController::Resume);
    if (termination_) connect(termination_.get(), &TerminationSignals::Terminate, this, &Program::Quit);
}

void Program::ChooseTrayOrWindow(bool trayAvailable) {
    if (trayAvailable)
        popup_->UseAsPopup();
    else
        popup_->UseAsWindow(&menu_->Menu());
}

void Program::Start() {
    try {
        // A settings file that cannot be read is reported, and the start goes on with what the
        // controller holds.
        main_->LoadSettings();
    } catch (const std::exception& error) {
        ShowError(error.what());
    }
    main_->Content().ShowLastRun(controller_->LastRun());
    presenter_->ShowState(controller_->CurrentState());
    // AutoActivate acts like a click: the check is set first because ApplyActive reads it.
    if (controller_->Settings().Global.AutoActivate) {
        main_->dxBBActive->setChecked(true);
        ApplyActive();
    }
}

void Program::ShowError(const std::string& message) { errors_.Show(message); }

void Program::TakePasswords(const std::string& server, const std::string& database) {
    // The passwords go into a copy of the working settings, which is then set whole.
    sync::AdrelonSettings settings = controller_->Settings();
    settings.Connection.Password = server;
    settings.Database.Password = database;
    controller_->SetSettings(settings);
    passwordsReady_ = true;
    // Only a waiting activation continues; a plain load just fills in the passwords.
    if (!activatePending_) return;
    activatePending_ = false;
    ApplyActive();
}

void Program::ApplyActive() {
    const bool active = main_->dxBBActive->isChecked();
    // Unchecking drops a waiting activation, so a late password answer does not switch sync on.
    if (!active) activatePending_ = false;
    if (active && !passwordsReady_) {
        // Activation waits until the passwords are read from where they are kept.
        activatePending_ = true;
        // A load already under way will answer, so no second one is started.
        if (!main_->Content().PasswordsBusy()) main_->Content().LoadPasswords();
        return;
    }
    try {
        // Activation uses the controls as they are, saved or not.
        if (active) controller_->SetSettings(main_->FromControls(controller_->Settings()));
        controller_->SetActive(active);
    } catch (const std::exception& error) {
        ShowError(error.what());
    }
    // The check follows the controller afterwards, so a failed activation leaves Aktiv unchecked.
    main_->dxBBActive->setChecked(controller_->Active());
}

void Program::Quit() {
    // quitting_ lets the shutDownFinished handler emit finished; the window is marked closing and
    // the popup faded before the controller stops.
    quitting_ = true;
    main_->MarkClosing();
    popup_->FadeOut();
    controller_->ShutDown();
}

int RunProgram(int argc, char** argv) {
    // One instance per user: a second start ends at once, without a word.
    if (!common::IsFirstInstance(kInstanceName)) return 0;

    Application application(argc, argv);
    QApplication::setApplicationName("Adrelon");
    QApplication::setApplicationDisplayName("Adrelon");
    // The program lives in the tray, so closing its last window must not end the loop.
    QApplication::setQuitOnLastWindowClosed(false);

    Program program;
    // Errors caught by the application go to the program's dialog until exec returns; the handler
    // is cleared before program is destroyed.
    application.SetErrorHandler([&program](const std::string& message) { program.ShowError(message); });
    QObject::connect(&application, &Application::quitRequested, &program, &Program::Quit);
    // Only finished ends the loop, so a quit request first waits for the controller's shutdown.
    QObject::connect(&program, &Program::finished, &application, [] { QCoreApplication::exit(0); });
    program.Start();
    const int status = QApplication::exec();
    application.SetErrorHandler({});
    return status;
}

} // namespace adrelon::app
