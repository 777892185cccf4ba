#pragma once
// The entries the tray menu and the settings window's toolbar share: the "Sprache" and
// "Design" submenus and the about box behind "Info". The submenus are built anew each time
// they open, from the language files and the skin files found.

#include <QObject>

#include <functional>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace adrelon::sync {
class SettingsFile;
}

namespace adrelon::app {

class TVynData;

struct SharedMenusContext {
    TVynData* Data = nullptr;                      // language manager, skins, program folder
    QWidget* Window = nullptr;                     // the settings window, redrawn after a switch
    std::function<std::string()> SettingsFileName; // where the language and skin choices go
    // The folders of the language and skin files; empty: found from the program's folder.
    std::string LanguagesFolder;
    std::string SkinsFolder;
    // An error of a menu command ("Unknown file version.", a skin file that cannot be read).
    std::function<void(const std::string&)> OnError;
};

class SharedMenus : public QObject {
    Q_OBJECT

public:
    // The submenus belong to menuParent (the tray menu, the toolbar's window).
    SharedMenus(SharedMenusContext context, QWidget* menuParent);
    ~SharedMenus() override;

    // "Sprache": one check entry per language file, the loaded one checked.
    QMenu& Language() { return *language_; }
    // "Design": "Kein Theme", then one check entry per skin of each skin file.
    QMenu& Theme() { return *theme_; }

    void BuildLanguageMenu();
    void BuildThemeMenu();
    // A language entry: loads its file, applies it and stores its locale.
    void dxBBLangClick(QAction* entry);
    // A skin entry: applies the skin and stores it. Only a bare file name that the skins
    // folder lists is used; anything else is refused (no path leaves the skins folder).
    void ThemeItemClick(QAction* entry);
    // The about box: the program's title, version and rights notice.
    void dxBBInfoClick();

private:
    void Guarded(const std::function<void()>& action) const;
    // The submenus' captions and "Kein Theme" follow the language.
    void Retranslate();
    sync::SettingsFile StoredSettings() const;
    std::string LanguagesFolder() const;
    std::string SkinsFolder() const;
    // Runs change with the settings window's drawing suspended, then redraws it whole.
    void WithoutRedraw(const std::function<void()>& change) const;

    SharedMenusContext context_;
    QMenu* language_ = nullptr;
    QMenu* theme_ = nullptr;
};

} // namespace adrelon::app
