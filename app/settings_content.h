#pragma once
// The content of the settings window: the toolbar (the logo item, "Speichern und schließen",
// the "Sprache" and "Design" submenus, "Info" at the right end), the main panel with the page
// control and its four pages, the connection tests and the group tree.
// The controls are the working copy of the settings: filled from the settings file each time
// the window opens, read by activation and the tests as they are, written by saving.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QToolBar>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/connection_tests.h"
#include "app/erp_page.h"
#include "app/general_page.h"
#include "app/group_page.h"
#include "app/last_run.h"
#include "app/password_store.h"
#include "app/server_page.h"
#include "ui/vyn_controls.h"
#include "ui/vyn_pagecontrol.h"

class QAction;
class QShortcut;
class QToolButton;

namespace adrelon::ui {
class TdxBarKalmirodeLogo;
class TVynMessageDlg;
} // namespace adrelon::ui

namespace adrelon::app {

class SharedMenus;
class TVynData;

struct SettingsContentContext {
    common::TVynSimpleThreadManager* Jobs = nullptr;
    rpc::TVynRpcClientManager* Clients = nullptr;
    std::string InstanceId;
    std::string TransferFolder;
    std::string SettingsFileName;
    std::string DataFolder; // the sync logs, with a trailing "/"
    std::string Executable; // what autostart starts
    MessageHandler ShowMessage;
    // Shows an error nobody handled (the unexpected-error dialog).
    std::function<void(const std::string&)> ShowError;
    std::chrono::milliseconds OverlayDelay = ui::PanelLock::kOverlayDelay;
    // The toolbar's "Sprache" and "Design" submenus and "Info"; none without it.
    TVynData* Data = nullptr;
};

class SettingsContent : public QObject {
    Q_OBJECT

public:
    enum Page { PageSettings = 0, PageErp = 1, PageServer = 2, PageGroups = 3 };
    // The window's client size, unless its content needs more (longer texts, larger fonts).
    static constexpr int kFormWidth = 640;
    static constexpr int kFormHeight = 480;

    // Builds the content into form (which owns the widgets and the jobs).
    SettingsContent(QWidget& form, SettingsContentContext context);

    // The settings into the controls: the reset box off, autostart as the desktop entry
    // says, the group tree back to "Alle" until the page is entered.
    void Fill(const sync::AdrelonSettings& settings);
    // Reads both passwords from where they are kept (on a worker thread) into the untouched
    // password fields; PasswordsLoaded or PasswordsUnavailable tells the end.
    void LoadPasswords();
    // base with the values of the controls (saved or not).
    sync::AdrelonSettings FromControls(const sync::AdrelonSettings& base) const;
    // "Speichern und schließen" without the closing. First the passwords the user changed
    // (each where the password store puts it; a field the user did not change stores
    // nothing), on a worker thread; once they are stored, the other keys of the pages,
    // autostart and, when its box is checked, the reset of the synchronisation. Saved tells
    // what was saved; a failure goes to the error handler, and nothing after it happens.
    void Save(const sync::AdrelonSettings& base);
    // Passwords are being loaded or stored; saving waits until they are.
    bool PasswordsBusy() const { return passwords_->Busy(); }
    // Shows the last run on the first page.
    void ShowLastRun(const std::optional<sync::RunSummary>& summary);
    // Texts that the language files cannot reach through the widgets.
    void Retranslate();

    // Handlers of the buttons and the page change.
    void cxButtonJTLLoginCheckConnectionClick();
    void cxButtonTestConnectionClick();
    void VynPageControlPageChanging(int index);
    void RefreshGroups();

    // "Speichern und schließen" (Ctrl+S, Alt+S): with the reset box ticked it first asks,
    // once, whether every contact may be created again; then SaveAndCloseClicked.
    void dxBBSaveAndCloseClick();
    // Escape: cancels the job under the wait overlay; else closes the window, first asking
    // when the controls hold changes that are not saved.
    void EscapePressed();
    // The controls differ from what Fill put in (or the reset box is ticked).
    bool HasUnsavedChanges() const;
    // The question open now (the reset's or the unsaved changes'), else null.
    ui::TVynMessageDlg* OpenQuestion() const { return question_; }

    QToolBar& ToolBar() { return *toolBar_; }
    QAction& SaveAndCloseAction() { return *dxBBSaveAndClose_; }
    // The toolbar's entries after "Speichern und schließen"; null without TVynData.
    QToolButton* LanguageButton() const { return languageButton_; }
    QToolButton* ThemeButton() const { return themeButton_; }
    QAction* InfoAction() const { return dxBBInfo_; }
    ui::TdxBarKalmirodeLogo* Logo() const { return logo_; }
    SharedMenus* Menus() const { return menus_; }
    ui::TVynPanel& PanelMain() { return *panelMain_; }
    ui::TVynPageControl& PageControl() { return *pages_; }
    GeneralPage& General() { return *general_; }
    ErpPage& Erp() { return *erp_; }
    ServerPage& Server() { return *server_; }
    GroupPage& Groups() { return *groups_; }
    ConnectionTests& Tests() { return *tests_; }

signals:
    // "Speichern und schließen" was clicked.
    void SaveAndCloseClicked();
    // Save has stored everything.
    void Saved(const sync::AdrelonSettings& settings);
    // LoadPasswords has put the passwords in.
    void PasswordsLoaded(const std::string& server, const std::string& database);
    // LoadPasswords could not read a password; message says where it is and what to do.
    void PasswordsUnavailable(const QString& message);

private:
    void Guarded(const std::function<void()>& action) const;
    void BuildToolBar();
    // Shows a question of kind confirmation with "Ja" and "Nein" ("Nein" the default), modal
    // to the window, without waiting; yes runs when it is answered "Ja".
    void Ask(const std::string& title, const std::string& text, const char* name, std::function<void()> yes);
    // The values of the editable controls, to tell whether anything changed since Fill.
    QStringList ControlValues() const;
    // The answers of the password store.
    void OnPasswordsLoaded(const std::string& server, const std::string& database);
    void OnPasswordsSaved();
    void OnPasswordsSaveFailed(const QString& message);
    // The save action waits while the password store works.
    void UpdateSaveAction();
    // Gives the window its size: at least the client size, and whatever the content needs.
    void FitForm();

    QWidget& form_;
    SettingsContentContext context_;
    sync::AdrelonSettings filled_; // what Fill put in, for the keys no page shows
    PasswordStore* passwords_ = nullptr;
    std::optional<sync::AdrelonSettings> saving_; // what Save stores once the passwords are
    QToolBar* toolBar_ = nullptr;
    QAction* dxBBSaveAndClose_ = nullptr;
    QAction* dxBBInfo_ = nullptr;
    QToolButton* languageButton_ = nullptr;
    QToolButton* themeButton_ = nullptr;
    ui::TdxBarKalmirodeLogo* logo_ = nullptr;
    SharedMenus* menus_ = nullptr;
    QShortcut* escape_ = nullptr;
    QPointer<ui::TVynMessageDlg> question_;
    QStringList filledValues_;
    bool resetConfirmed_ = false; // the reset question was answered "Ja" for this tick
    ui::TVynPanel* panelMain_ = nullptr;
    ui::TVynPageControl* pages_ = nullptr;
    GeneralPage* general_ = nullptr;
    ErpPage* erp_ = nullptr;
    ServerPage* server_ = nullptr;
    GroupPage* groups_ = nullptr;
    std::unique_ptr<ConnectionTests> tests_;
};

} // namespace adrelon::app
