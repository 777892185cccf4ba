#pragma once
// The tray menu: "Aktiv", "Einstellungen", the "Sprache" and "Design" submenus, "Info" and
// "Beenden", with their enabling rules applied each time the menu opens. The submenus are
// built anew each time they open, from the language files and the skin files found. The
// actions belong to the main form, so that its language keys name them
// ("TVynMain.dxBBActive.Caption").

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
#include <QMenu>
class QWidget;

namespace adrelon::sync {
class SettingsFile;
}

namespace adrelon::app {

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

    QMenu& Menu() { return *menu_; }

    // dxBarPopupMenuPopup: "Aktiv" and "Beenden" only while the settings window is hidden,
    // "Einstellungen" only while synchronisation is off; "Aktiv" checked while it is on. Run
    // whenever one of them changes, so that a host that caches the menu shows it right.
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
    // The texts built in code: the submenus' captions and "Kein Theme".
    void Retranslate();
    sync::SettingsFile StoredSettings() const;
    std::string LanguagesFolder() const;
    std::string SkinsFolder() const;

    TrayMenuContext context_;
    std::unique_ptr<QMenu> menu_;
};

} // namespace adrelon::app
