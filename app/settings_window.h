#pragma once
// The content of the settings window: the toolbar with "Speichern und schließen", the main
// panel with the page control and its four pages, the connection tests and the group tree.
// The controls are the working copy of the settings: filled from the settings file each time
// the window opens, read by activation and the tests as they are, written by saving.

#include <QObject>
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

namespace adrelon::app {

struct SettingsWindowContext {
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
};

class SettingsWindow : public QObject {
    Q_OBJECT

public:
    enum Page { PageSettings = 0, PageErp = 1, PageServer = 2, PageGroups = 3 };
    // The window's client size, unless its content needs more (longer texts, larger fonts).
    static constexpr int kFormWidth = 640;
    static constexpr int kFormHeight = 480;

    // Builds the content into form (which owns the widgets and the jobs).
    SettingsWindow(QWidget& form, SettingsWindowContext context);

    // The settings into the controls: the reset box off, autostart as the desktop entry
    // says, the group tree back to "Alle" until the page is entered.
    void Fill(const sync::AdrelonSettings& settings);
    // base with the values of the controls (saved or not).
    sync::AdrelonSettings FromControls(const sync::AdrelonSettings& base) const;
    // "Speichern und schließen" without the closing: the passwords (keyring or file), the
    // settings file in one piece, autostart; then, only once all that is stored and when
    // its box is checked, the reset of the synchronisation. Returns what was saved.
    // Throws when something could not be stored; the reset then has not happened.
    sync::AdrelonSettings Save(const sync::AdrelonSettings& base, PasswordPlace place);
    // Shows the last run on the first page.
    void ShowLastRun(const std::optional<sync::RunSummary>& summary);
    // Texts that the language files cannot reach through the widgets.
    void Retranslate();

    // Handlers of the buttons and the page change.
    void cxButtonJTLLoginCheckConnectionClick();
    void cxButtonTestConnectionClick();
    void VynPageControlPageChanging(int index);
    void RefreshGroups();

    QToolBar& ToolBar() { return *toolBar_; }
    QAction& SaveAndCloseAction() { return *dxBBSaveAndClose_; }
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

private:
    void Guarded(const std::function<void()>& action) const;
    // Gives the window its size: at least the client size, and whatever the content needs.
    void FitForm();

    QWidget& form_;
    SettingsWindowContext context_;
    sync::AdrelonSettings filled_; // what Fill put in, for the keys no page shows
    QToolBar* toolBar_ = nullptr;
    QAction* dxBBSaveAndClose_ = nullptr;
    ui::TVynPanel* panelMain_ = nullptr;
    ui::TVynPageControl* pages_ = nullptr;
    GeneralPage* general_ = nullptr;
    ErpPage* erp_ = nullptr;
    ServerPage* server_ = nullptr;
    GroupPage* groups_ = nullptr;
    std::unique_ptr<ConnectionTests> tests_;
};

} // namespace adrelon::app
