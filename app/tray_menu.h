#pragma once
// The tray menu: "Aktiv", "Einstellungen", the "Sprache" and "Design" submenus, "Info" and
// "Beenden", with their enabling rules applied each time the menu opens. The submenus and the
// about box are the ones the settings window's toolbar shows too (SharedMenus). The actions
// belong to the main form, so that its language keys name them ("TVynMain.dxBBActive.Caption").

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace adrelon::app {

class SharedMenus;
class TVynData;

// What the menu asks of the program and what its entries do there.
struct TrayMenuContext {
    TVynData* Data = nullptr;                      // language manager, skins, program folder
    QWidget* Owner = nullptr;                      // the main form: parent of the actions
    std::function<std::string()> SettingsFileName; // where the language and skin choices go
    std::function<bool()> SettingsVisible;         // the settings window is shown
    std::function<bool()> SyncActive;              // synchronisation is on ("Aktiv" down)
    std::function<void()> OnActive;                // "Aktiv" was clicked (its new state is checked)
    std::function<void()> OnSettings;              // "Einstellungen"
    std::function<void()> OnExit;                  // "Beenden"
    // The folders of the language and skin files; empty: found from the program's folder.
    std::string LanguagesFolder;
    std::string SkinsFolder;
    // An error of a menu command ("Unknown file version.", a skin file that cannot be read).
    std::function<void(const std::string&)> OnError;
};

class TrayPopupMenu : public QObject {
    Q_OBJECT

public:
    explicit TrayPopupMenu(TrayMenuContext context, QObject* parent = nullptr);
    ~TrayPopupMenu() override;

    QMenu& Menu() { return *menu_; }

    // dxBarPopupMenuPopup: "Aktiv" and "Beenden" only while the settings window is hidden,
    // "Einstellungen" only while synchronisation is off.
    void UpdateEnabling();
    // The "Sprache" submenu: one check entry per language file, the loaded one checked.
    void BuildLanguageMenu();
    // The "Design" submenu: "Kein Theme", then one check entry per skin of each skin file.
    void BuildThemeMenu();
    // A language entry: loads its file, applies it and stores its locale.
    void dxBBLangClick(QAction* entry);
    // A skin entry: applies the skin and stores it. Only a bare file name that the skins
    // folder lists is used; anything else is refused (no path leaves the skins folder).
    void ThemeItemClick(QAction* entry);
    // The about box.
    void dxBBInfoClick();

    QAction* dxBBActive = nullptr;
    QAction* dxBBSettings = nullptr;
    QMenu* dxBSILanguage = nullptr;
    QMenu* dxBSITheme = nullptr;
    QAction* dxBBInfo = nullptr;
    QAction* dxBBExit = nullptr;

signals:
    // The menu opens (the status popup goes) and closes again.
    void Opened();
    void Closed();

private:
    void Guarded(const std::function<void()>& action) const;

    TrayMenuContext context_;
    std::unique_ptr<QMenu> menu_;
    SharedMenus* shared_ = nullptr; // a child of menu_
};

} // namespace adrelon::app
