/*
 * Builds the tray's popup menu: the checkable Aktiv action, Einstellungen, the language and theme
 * submenus from SharedMenus, Info and Beenden. Context callbacks run through Guarded, so their
 * exceptions reach OnError. Just before the menu shows, UpdateEnabling refreshes the enabled and
 * checked states from the context's queries. The language, theme and info handlers forward to
 * SharedMenus.
 */
#include "app/tray_menu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "app/app_icons.h"
#include "app/shared_menus.h"

namespace adrelon::app {
namespace {

QAction* AddAction(QWidget* owner, const char* name, const char* caption, AppImage image) {
    // The actions belong to the owner widget, not to the menu.
    auto* action = new QAction(AppIcon(image), QString::fromUtf8(caption), owner);
    action->setObjectName(name);
    return action;
}

} // namespace

TrayPopupMenu::TrayPopupMenu(TrayMenuContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)), menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName("dxBarPopupMenu");
    QWidget* owner = context_.Owner;
    dxBBActive = AddAction(owner, "dxBBActive", "Aktiv", AppImage::Active);
    dxBBActive->setCheckable(true);
    dxBBSettings = AddAction(owner, "dxBBSettings", "Einstellungen", AppImage::Settings);
    dxBBInfo = AddAction(owner, "dxBBInfo", "Info", AppImage::Info);
    dxBBExit = AddAction(owner, "dxBBExit", "Beenden", AppImage::Exit);
    SharedMenusContext shared;
    shared.Data = context_.Data;
    shared.Window = context_.Owner;
    shared.SettingsFileName = context_.SettingsFileName;
    shared.LanguagesFolder = context_.LanguagesFolder;
    shared.SkinsFolder = context_.SkinsFolder;
    shared.OnError = context_.OnError;
    // Parented to menu_, so it is freed with the menu. dxBSILanguage and dxBSITheme point into it.
    shared_ = new SharedMenus(std::move(shared), menu_.get());
    dxBSILanguage = &shared_->Language();
    dxBSITheme = &shared_->Theme();

    menu_->addAction(dxBBActive);
    menu_->addSeparator();
    menu_->addAction(dxBBSettings);
    menu_->addSeparator();
    menu_->addMenu(dxBSILanguage);
    menu_->addMenu(dxBSITheme);
    menu_->addSeparator();
    menu_->addAction(dxBBInfo);
    menu_->addSeparator();
    menu_->addAction(dxBBExit);

    // Clicking flips the check mark itself; UpdateEnabling sets it from SyncActive again the next
    // time the menu opens.
    connect(dxBBActive, &QAction::triggered, this, [this] { Guarded(context_.OnActive); });
    connect(dxBBSettings, &QAction::triggered, this, [this] { Guarded(context_.OnSettings); });
    connect(dxBBInfo, &QAction::triggered, this, &TrayPopupMenu::dxBBInfoClick);
    connect(dxBBExit, &QAction::triggered, this, [this] { Guarded(context_.OnExit); });
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        UpdateEnabling();
        emit Opened();
    });
    connect(menu_.get(), &QMenu::aboutToHide, this, &TrayPopupMenu::Closed);
}

TrayPopupMenu::~TrayPopupMenu() = default;

// A missing callback does nothing. Only std::exception is caught and passed to OnError.
void TrayPopupMenu::Guarded(const std::function<void()>& action) const {
    if (!action) return;
    try {
        action();
    } catch (const std::exception& error) {
        if (context_.OnError) context_.OnError(error.what());
    }
}

// A missing query counts as false. While sync is active, Einstellungen is disabled; while the
// settings are visible, Aktiv and Beenden are disabled.
void TrayPopupMenu::UpdateEnabling() {
    const bool settingsVisible = context_.SettingsVisible && context_.SettingsVisible();
    const bool active = context_.SyncActive && context_.SyncActive();
    dxBBActive->setEnabled(!settingsVisible);
    dxBBActive->setChecked(active);
    dxBBSettings->setEnabled(!active);
    dxBBExit->setEnabled(!settingsVisible);
}

void TrayPopupMenu::BuildLanguageMenu() { shared_->BuildLanguageMenu(); }
void TrayPopupMenu::dxBBLangClick(QAction* entry) { shared_->dxBBLangClick(entry); }
void TrayPopupMenu::BuildThemeMenu() { shared_->BuildThemeMenu(); }
void TrayPopupMenu::ThemeItemClick(QAction* entry) { shared_->ThemeItemClick(entry); }
void TrayPopupMenu::dxBBInfoClick() { shared_->dxBBInfoClick(); }

} // namespace adrelon::app
