#pragma once
// The main form TVynMain: the settings window. Hidden from its creation until "Einstellungen"
// shows it; each time it is about to be shown it reads its placement and the settings file
// into its controls. It owns the actions of the tray menu ("Aktiv", "Beenden"), so that its
// language keys name them; what they do is wired by the program.

#include <QAction>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/connection_tests.h"
#include "app/settings_content.h"
#include "ui/error_dialog.h"
#include "ui/vyn_dialog.h"

namespace adrelon::app {

class TVynData;

struct MainFormContext {
    common::TVynSimpleThreadManager* Jobs = nullptr;
    rpc::TVynRpcClientManager* Clients = nullptr;
    TVynData* Data = nullptr;
    std::string SettingsFileName; // the settings file (its folder holds the sync logs)
    std::string InstanceId;       // in front of the login name of the window's tests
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
    // Stores the placement.
    ~TVynMain() override;

    // Placement, then the settings file: language, skin, the controls; then settingsLoaded,
    // and the passwords are read from where they are kept (the window's PasswordsLoaded or
    // PasswordsUnavailable follows).
    void LoadSettings() override;

    // "Einstellungen": the first page, and the window shown and brought forward (its settings
    // read afresh).
    void dxBBSettingsClick();
    // "Speichern und schließen": stores the controls over base (the settings in use); the
    // window's Saved follows once everything is stored (the program then closes the window).
    // Nothing while a test of the window runs; an error is shown and the window stays open.
    void SaveAndClose(const sync::AdrelonSettings& base);
    // base with the values of the controls, saved or not (activation uses them so).
    sync::AdrelonSettings FromControls(const sync::AdrelonSettings& base) const;
    // The window's pages, toolbar and tests.
    SettingsContent& Content() { return *content_; }

    const std::string& SettingsFileName() const { return context_.SettingsFileName; }
    const std::string& InstanceId() const { return context_.InstanceId; }
    // A test of the window (connection, group refresh) is running.
    bool JobRunning() const;
    // The program is ending: the window closes even while a test of it runs.
    void MarkClosing() { closing_ = true; }
    bool Closing() const { return closing_; }

    QAction* dxBBActive = nullptr;
    QAction* dxBBExit = nullptr;

signals:
    // The settings file was read (the window is about to show, or the program starts).
    void settingsLoaded(const adrelon::sync::AdrelonSettings& settings);
    // The window was shown or hidden.
    void visibilityChanged(bool visible);

protected:
    // Closing the window hides it, unless a job of the window (a connection test, a group
    // refresh) still runs; while the program ends it always closes.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Runs action, handing an error to the unexpected-error handler.
    void Guarded(const std::function<void()>& action);

    MainFormContext context_;
    SettingsContent* content_ = nullptr; // owned as a child
    bool closing_ = false;
};

} // namespace adrelon::app
