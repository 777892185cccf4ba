/*
 * Implements the settings window. The constructor builds its content from the main form's context
 * and retranslates both whenever the language changes. LoadSettings reads the settings file and
 * applies the skin and language. It then fills the controls, emits settingsLoaded and reads the
 * passwords. Closing and saving are refused while a job of the window runs, unless MarkClosing was
 * called. Showing and hiding are reported through visibilityChanged.
 */
#include "app/vyn_main.h"

#include <QCloseEvent>
#include <QCoreApplication>

#include "app/vyn_data.h"
#include "common/files.h"
#include "ui/vyn_lang.h"

namespace adrelon::app {
namespace {

// Builds the content's context from the main form's. The data folder is the settings file's folder
// with "/" appended. Without a message handler, messages go to the message dialog; without an
// error handler, errors are dropped.
SettingsContentContext SettingsContentContextFor(const MainFormContext& main) {
    SettingsContentContext window;
    window.Jobs = main.Jobs;
    window.Clients = main.Clients;
    window.InstanceId = main.InstanceId;
    window.TransferFolder = main.Data->TempFolder();
    window.SettingsFileName = main.SettingsFileName;
    window.DataFolder = common::FolderOf(main.SettingsFileName) + "/";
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
    window.Data = main.Data;
    return window;
}

} // namespace

TVynMain::TVynMain(MainFormContext context) : context_(std::move(context)) {
    setObjectName("VynMain");
    setWindowTitle("Einstellungen für Adrelon");
    setFixedSize(kClientWidth, kClientHeight);
    CenterOnWorkArea();
    // The context must be built from context_, not from the moved-from parameter, so this comes
    // after the member is initialised.
    content_ = new SettingsContent(*this, SettingsContentContextFor(context_));
    connect(&context_.Data->Lang(), &adrelon::ui::TVynLang::languageChanged, this, [this] {
        TranslateSelf();
        content_->Retranslate();
    });
    TranslateSelf();
    content_->Retranslate();
}

TVynMain::~TVynMain() {
    // Detaching the jobs first means none of them calls back into the window while its placement
    // is saved and its members are destroyed.
    context_.Jobs->OwnerDestroying(this); // jobs of this window call none of its handlers now
    try {
        SaveSettings();
    } catch (const std::exception&) {
        // the placement is a convenience; the program ends all the same
    }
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
    const std::string& fileName = context_.SettingsFileName;
    const sync::SettingsFile file(fileName, common::FolderOf(fileName));
    std::vector<sync::SettingsProblem> problems;
    // Load collects problems instead of failing. Only the first is thrown, and only after the
    // skin, language, controls and passwords have all been handled.
    sync::AdrelonSettings settings = file.Load(&problems);
    adrelon::ui::SkinController& skins = context_.Data->Skins();
    skins.ApplySkin(adrelon::ui::SkinsFolder(context_.Data->ProgramFolder()), settings.Skin.FileName,
                    settings.Skin.Name);
    adrelon::ui::TVynLang& lang = context_.Data->Lang();
    // The language is applied only when SelectLanguage reports a match for the stored locale.
    if (adrelon::ui::SelectLanguage(adrelon::ui::LanguagesFolder(context_.Data->ProgramFolder()),
                                    adrelon::ui::kLanguageFileMask, settings.Global.LanguageLocale, lang))
        lang.Apply();
    content_->Fill(settings);
    emit settingsLoaded(settings);
    content_->LoadPasswords();
    // A password that could not be decoded stays empty; the user is told.
    if (!problems.empty()) throw common::AdrelonError(problems.front().Message);
}

void TVynMain::dxBBSettingsClick() {
    content_->PageControl().setCurrentIndex(SettingsContent::PageSettings);
    // A minimized window is restored first; a hidden one is shown. Either way it is raised and
    // activated.
    if (isMinimized()) showNormal();
    if (!isVisible()) show();
    raise();
    activateWindow();
}

bool TVynMain::JobRunning() const { return context_.Jobs->HasJobsOf(this); }

void TVynMain::SaveAndClose(const sync::AdrelonSettings& base) {
    // A test still holds a client of the pool and will show its result: the window stays.
    if (JobRunning()) return;
    Guarded([&] { content_->Save(base); });
}

sync::AdrelonSettings TVynMain::FromControls(const sync::AdrelonSettings& base) const {
    return content_->FromControls(base);
}

void TVynMain::closeEvent(QCloseEvent* event) {
    // After MarkClosing, a running job no longer keeps the window open.
    if (!closing_ && JobRunning()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TVynMain::showEvent(QShowEvent* event) {
    TVynDialog::showEvent(event);
    emit visibilityChanged(true);
}

void TVynMain::hideEvent(QHideEvent* event) {
    TVynDialog::hideEvent(event);
    emit visibilityChanged(false);
}

} // namespace adrelon::app
