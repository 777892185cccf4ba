#include "app/vyn_main.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "app/qt_countdown_timer.h"
#include "app/system_tray.h"
#include "app/vyn_data.h"
#include "common/files.h"
#include "common/identifiers.h"
#include "ui/vyn_lang.h"

namespace adrelon::app {
namespace {

SettingsWindowContext SettingsWindowContextFor(const MainFormContext& main, const std::string& instanceId,
                                               const std::string& settingsFileName) {
    SettingsWindowContext window;
    window.Jobs = main.Jobs;
    window.Clients = main.Clients;
    window.InstanceId = instanceId;
    window.TransferFolder = main.Data->TempFolder();
    window.SettingsFileName = settingsFileName;
    window.DataFolder = common::FolderOf(settingsFileName) + "/";
    window.Executable = QCoreApplication::applicationFilePath().toStdString();
    window.ShowMessage = main.Messages;
    if (!window.ShowMessage)
        window.ShowMessage = [](const std::string& title, const std::string& text, adrelon::ui::MessageKind kind) {
            adrelon::ui::ShowMessageDlg(title, text, kind);
        };
    window.ShowError = [errors = main.Errors](const std::string& message) {
        if (errors) errors->Show(message);
    };
    window.OverlayDelay = main.OverlayDelay;
    return window;
}

} // namespace

TVynMain::TVynMain(MainFormContext context) : context_(std::move(context)) {
    setObjectName("VynMain");
    setWindowTitle("Einstellungen für Adrelon");
    setFixedSize(kClientWidth, kClientHeight);

    // The tray menu; its actions are this window's, so that its language keys name them.
    TrayMenuContext menu;
    menu.Data = context_.Data;
    menu.Owner = this;
    menu.SettingsFileName = [this] { return settingsFileName_; };
    menu.SettingsVisible = [this] { return isVisible(); };
    menu.SyncActive = [this] { return scheduler_ && scheduler_->Active(); };
    menu.OnActive = [this] { dxBBActiveClick(); };
    menu.OnSettings = [this] { dxBBSettingsClick(); };
    menu.OnExit = [this] { Exit(); };
    menu.OnError = [this](const std::string& message) {
        if (context_.Errors) context_.Errors->Show(message);
    };
    trayPopup_ = std::make_unique<TrayPopupMenu>(std::move(menu));
    dxBBActive = trayPopup_->dxBBActive;
    dxBBExit = trayPopup_->dxBBExit;

    if (!context_.Timer) {
        ownTimer_ = std::make_unique<QtCountdownTimer>();
        context_.Timer = ownTimer_.get();
    }
    if (!context_.Tray) {
        auto tray = std::make_unique<SystemTray>(*context_.Data, &trayPopup_->Menu());
        connect(tray.get(), &SystemTray::Activated, this, &TVynMain::TrayActivated);
        ownTray_ = std::move(tray);
        context_.Tray = ownTray_.get();
    }

    // FormCreate.
    CenterOnWorkArea();
    instanceId_ = common::NewUniqueHash();
    settingsFileName_ = context_.SettingsFileName;
    if (settingsFileName_.empty()) {
        try {
            settingsFileName_ = common::IniFileName("Adrelon");
        } catch (const std::exception& error) {
            // The data folder cannot be made: the program still starts and says why.
            settingsFileName_ = common::GetAppDataFolder() + "Adrelon.ini";
            if (context_.Errors) context_.Errors->Show(error.what());
        }
    }
    const std::string folder = common::FolderOf(settingsFileName_) + "/";
    SchedulerContext scheduler;
    scheduler.Jobs = context_.Jobs;
    scheduler.Clients = context_.Clients;
    scheduler.Status = context_.Status;
    scheduler.Tray = context_.Tray;
    scheduler.Timer = context_.Timer;
    scheduler.SettingsFileName = settingsFileName_;
    scheduler.KeyFolder = folder;
    scheduler.DataFolder = folder;
    scheduler.TransferFolder = context_.Data->TempFolder();
    scheduler.InstanceId = instanceId_;
    scheduler.Now = context_.Now;
    scheduler.OnError = [this](const std::string& message) {
        if (context_.Errors) context_.Errors->Show(message);
    };
    scheduler_ = std::make_unique<SyncScheduler>(std::move(scheduler));
    window_ = new SettingsWindow(*this, SettingsWindowContextFor(context_, instanceId_, settingsFileName_));
    connect(window_, &SettingsWindow::SaveAndCloseClicked, this, &TVynMain::dxBBSaveAndCloseClick);
    connect(window_, &SettingsWindow::Saved, this, [this](const sync::AdrelonSettings& settings) {
        scheduler_->SetSettings(settings);
        hide();
        if (!passwordsReady_) window_->LoadPasswords();
    });
    connect(window_, &SettingsWindow::PasswordsLoaded, this, &TVynMain::PasswordsLoaded);
    connect(window_, &SettingsWindow::PasswordsUnavailable, this, &TVynMain::PasswordsUnavailable);
    connect(scheduler_.get(), &SyncScheduler::RunEnded, this, [this] { window_->ShowLastRun(scheduler_->LastRun()); });
    languageListener_ = context_.Data->Lang().AddChangeListener([this](adrelon::ui::TVynLang&) {
        scheduler_->Retranslate();
        TranslateSelf();
        window_->Retranslate();
        window_->ShowLastRun(scheduler_->LastRun());
    });

    TranslateSelf();
    window_->Retranslate();
    Guarded([this] { LoadSettings(); });
}

TVynMain::~TVynMain() {
    hide();
    context_.Jobs->OwnerDestroying(this); // jobs of this window call none of its handlers now
    context_.Data->Lang().RemoveChangeListener(languageListener_);
    // FormDestroy: an active synchronisation goes off without showing "inactive".
    scheduler_->SetDestroying(true);
    if (scheduler_->Active()) {
        dxBBActive->setChecked(false);
        scheduler_->SetActive(false);
    }
    try {
        SaveSettings();
    } catch (const std::exception&) {
        // the placement is a convenience; the program ends all the same
    }
    scheduler_.reset();
}

void TVynMain::Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        if (context_.Errors) context_.Errors->Show(error.what());
    }
}

void TVynMain::LoadSettings() {
    TVynDialog::LoadSettings();
    const sync::SettingsFile file(settingsFileName_, common::FolderOf(settingsFileName_));
    std::vector<sync::SettingsProblem> problems;
    sync::AdrelonSettings settings = file.Load(&problems);
    adrelon::ui::SkinController& skins = context_.Data->Skins();
    skins.ApplySkin(adrelon::ui::SkinsFolder(context_.Data->ProgramFolder()), settings.Skin.FileName,
                    settings.Skin.Name);
    skinFileName_ = skins.SkinFileName();
    skinName_ = skins.SkinName();
    adrelon::ui::TVynLang& lang = context_.Data->Lang();
    if (adrelon::ui::SelectLanguage(adrelon::ui::LanguagesFolder(context_.Data->ProgramFolder()),
                                    adrelon::ui::kLanguageFileMask, settings.Global.LanguageLocale, lang))
        lang.Apply();
    scheduler_->SetSettings(settings);
    window_->Fill(settings);
    window_->ShowLastRun(scheduler_->LastRun());
    // The passwords follow from where they are kept; activation waits for them.
    passwordsReady_ = false;
    window_->LoadPasswords();
    // A password that could not be decoded stays empty; the user is told.
    if (!problems.empty()) throw common::AdrelonError(problems.front().Message);
}

void TVynMain::PasswordsLoaded(const std::string& server, const std::string& database) {
    sync::AdrelonSettings settings = scheduler_->Settings();
    settings.Connection.Password = server;
    settings.Database.Password = database;
    scheduler_->SetSettings(settings);
    passwordsReady_ = true;
    if (!activatePending_) return;
    activatePending_ = false;
    dxBBActiveClick();
}

void TVynMain::PasswordsUnavailable(const QString& message) {
    if (!activatePending_) return; // said when activation needs them
    activatePending_ = false;
    dxBBActive->setChecked(false);
    if (context_.Errors) context_.Errors->Show(message.toStdString());
}

void TVynMain::dxBBActiveClick() {
    if (!dxBBActive->isChecked()) activatePending_ = false;
    if (dxBBActive->isChecked() && !passwordsReady_) {
        activatePending_ = true;
        if (!window_->PasswordsBusy()) window_->LoadPasswords();
        return;
    }
    Guarded([this] {
        // Activation uses the controls as they are, saved or not.
        if (dxBBActive->isChecked()) scheduler_->SetSettings(window_->FromControls(scheduler_->Settings()));
        scheduler_->SetActive(dxBBActive->isChecked());
    });
}

void TVynMain::dxBBSettingsClick() {
    if (scheduler_->Active()) return;
    window_->PageControl().setCurrentIndex(SettingsWindow::PageSettings);
    if (isMinimized()) showNormal();
    if (!isVisible()) show();
    raise();
    activateWindow();
}

void TVynMain::dxBBSaveAndCloseClick() {
    Guarded([this] {
        window_->Save(scheduler_->Settings()); // hidden once Saved
    });
}

void TVynMain::SetActive(bool active) {
    dxBBActive->setChecked(active);
    dxBBActiveClick();
}

void TVynMain::Exit() {
    MarkClosing();
    emit ExitRequested();
}

void TVynMain::MarkClosing() {
    closing_ = true;
    scheduler_->SetClosing(true);
}

void TVynMain::closeEvent(QCloseEvent* event) {
    if (!closing_ && context_.Jobs->HasJobsOf(this)) {
        event->ignore();
        return;
    }
    event->accept();
}

void TVynMain::Suspend() { scheduler_->SetResuming(true); }

void TVynMain::Resume() {
    if (!scheduler_->Resuming()) return;
    if (scheduler_->Active()) {
        SetActive(false);
        QCoreApplication::processEvents();
        SetActive(true);
    }
    scheduler_->SetResuming(false);
}

} // namespace adrelon::app
