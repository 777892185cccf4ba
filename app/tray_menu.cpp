#include "app/tray_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDate>
#include <QMenu>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/app_icons.h"
#include "app/program_texts.h"
#include "app/vyn_data.h"
#include "common/files.h"
#include "common/text_format.h"
#include "common/version.h"
#include "sync/settings.h"
#include "ui/skin.h"
#include "ui/vyn_lang.h"
#include "ui/vyn_messagedlg.h"

namespace adrelon::app {
namespace {

constexpr std::string_view kSkinFileMask = "*.skinres";

QAction* AddAction(QWidget* owner, const char* name, const char* caption, AppImage image) {
    auto* action = new QAction(AppIcon(image), QString::fromUtf8(caption), owner);
    action->setObjectName(name);
    return action;
}

// The bare names of the skin files in folder, sorted (the file system gives no order).
std::vector<std::string> SkinFiles(const std::string& folder) {
    std::vector<std::string> files;
    try {
        common::ListFiles(folder, kSkinFileMask, files);
    } catch (const std::exception&) {
        files.clear(); // no skins folder: only "Kein Theme"
    }
    for (std::string& file : files) file = std::filesystem::path(file).filename().string();
    std::sort(files.begin(), files.end());
    return files;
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
    dxBSILanguage = new QMenu(menu_.get());
    dxBSILanguage->setObjectName("dxBSILanguage");
    dxBSILanguage->setIcon(AppIcon(AppImage::Language));
    dxBSITheme = new QMenu(menu_.get());
    dxBSITheme->setObjectName("dxBSITheme");
    dxBSITheme->setIcon(AppIcon(AppImage::Design));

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

    connect(dxBBActive, &QAction::triggered, this, [this] { Guarded(context_.OnActive); });
    connect(dxBBSettings, &QAction::triggered, this, [this] { Guarded(context_.OnSettings); });
    connect(dxBBInfo, &QAction::triggered, this, &TrayPopupMenu::dxBBInfoClick);
    connect(dxBBExit, &QAction::triggered, this, [this] { Guarded(context_.OnExit); });
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        UpdateEnabling();
        emit Opened();
    });
    connect(menu_.get(), &QMenu::aboutToHide, this, &TrayPopupMenu::Closed);
    connect(dxBSILanguage, &QMenu::aboutToShow, this, &TrayPopupMenu::BuildLanguageMenu);
    connect(dxBSITheme, &QMenu::aboutToShow, this, &TrayPopupMenu::BuildThemeMenu);
    // The submenus must open even before their first build: a placeholder entry each.
    BuildLanguageMenu();
    BuildThemeMenu();
    Retranslate();
    connect(&context_.Data->Lang(), &adrelon::ui::TVynLang::languageChanged, this, &TrayPopupMenu::Retranslate);
}

void TrayPopupMenu::Retranslate() {
    dxBSILanguage->setTitle(QString::fromStdString(Tr(kLanguageMenu)));
    dxBSITheme->setTitle(QString::fromStdString(Tr(kThemeMenu)));
}

std::string TrayPopupMenu::LanguagesFolder() const {
    return context_.LanguagesFolder.empty() ? adrelon::ui::LanguagesFolder(context_.Data->ProgramFolder())
                                            : context_.LanguagesFolder;
}

std::string TrayPopupMenu::SkinsFolder() const {
    return context_.SkinsFolder.empty() ? adrelon::ui::SkinsFolder(context_.Data->ProgramFolder())
                                        : context_.SkinsFolder;
}

sync::SettingsFile TrayPopupMenu::StoredSettings() const {
    const std::string fileName = context_.SettingsFileName();
    return sync::SettingsFile(fileName, common::FolderOf(fileName));
}

void TrayPopupMenu::Guarded(const std::function<void()>& action) const {
    if (!action) return;
    try {
        action();
    } catch (const std::exception& error) {
        if (context_.OnError) context_.OnError(error.what());
    }
}

void TrayPopupMenu::UpdateEnabling() {
    const bool settingsVisible = context_.SettingsVisible && context_.SettingsVisible();
    const bool active = context_.SyncActive && context_.SyncActive();
    dxBBActive->setEnabled(!settingsVisible);
    dxBBActive->setChecked(active);
    dxBBSettings->setEnabled(!active);
    dxBBExit->setEnabled(!settingsVisible);
}

namespace {

// Removes the entries of a submenu and their group.
void ClearSubmenu(QMenu& menu) {
    menu.clear();
    for (QActionGroup* group : menu.findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly)) delete group;
}

} // namespace

void TrayPopupMenu::BuildLanguageMenu() {
    ClearSubmenu(*dxBSILanguage);
    adrelon::ui::TVynLang& lang = context_.Data->Lang();
    adrelon::ui::TVynLangEnumerator languages;
    languages.Open(LanguagesFolder(), adrelon::ui::kLanguageFileMask);
    auto* group = new QActionGroup(dxBSILanguage);
    for (size_t i = 0; i < languages.Count(); ++i) {
        const adrelon::ui::TVynLangBase& item = languages.Item(i);
        auto* entry = dxBSILanguage->addAction(QString::fromStdString(item.Global().Language));
        entry->setData(QString::fromStdString(item.FileName()));
        entry->setCheckable(true);
        entry->setActionGroup(group);
        // German is built in: with no file loaded, the German file is the one in use.
        const bool current =
            lang.FileName().empty() ? item.Global().Locale == "de_DE" : item.FileName() == lang.FileName();
        entry->setChecked(current);
        if (!item.IconPng().empty()) {
            QPixmap picture;
            if (picture.loadFromData(reinterpret_cast<const uchar*>(item.IconPng().data()),
                                     static_cast<uint>(item.IconPng().size()), "PNG"))
                entry->setIcon(QIcon(picture));
        }
        connect(entry, &QAction::triggered, this, [this, entry] { dxBBLangClick(entry); });
    }
    if (languages.Count() == 0) dxBSILanguage->addAction(QString::fromStdString(Tr(kNoLanguages)))->setEnabled(false);
}

void TrayPopupMenu::dxBBLangClick(QAction* entry) {
    const std::string fileName = entry->data().toString().toStdString();
    std::error_code error;
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error)) return; // a file that failed to load
    Guarded([&] {
        adrelon::ui::TVynLang& lang = context_.Data->Lang();
        lang.LoadFromFile(fileName);
        lang.Apply();
        StoredSettings().SaveLanguage(lang.Global().Locale);
    });
}

void TrayPopupMenu::BuildThemeMenu() {
    ClearSubmenu(*dxBSITheme);
    adrelon::ui::SkinController& skins = context_.Data->Skins();
    auto* group = new QActionGroup(dxBSITheme);
    auto* none = dxBSITheme->addAction(QString::fromStdString(Tr(kNoSkin)));
    none->setCheckable(true);
    none->setActionGroup(group);
    none->setData(QString());
    none->setChecked(skins.SkinFileName().empty());
    connect(none, &QAction::triggered, this, [this, none] { ThemeItemClick(none); });
    const std::string folder = SkinsFolder();
    bool first = true;
    for (const std::string& file : SkinFiles(folder)) {
        std::vector<std::string> names;
        try {
            names = adrelon::ui::SkinNames(folder + file);
        } catch (const std::exception&) {
            continue; // an unreadable file is left out with its skins
        }
        for (const std::string& name : names) {
            if (first) dxBSITheme->addSeparator();
            first = false;
            auto* entry = dxBSITheme->addAction(QString::fromStdString(name));
            entry->setCheckable(true);
            entry->setActionGroup(group);
            entry->setData(QString::fromStdString(file));
            entry->setToolTip(QString::fromStdString(file));
            entry->setChecked(skins.SkinName() == name && skins.SkinFileName() == file);
            connect(entry, &QAction::triggered, this, [this, entry] { ThemeItemClick(entry); });
        }
    }
}

void TrayPopupMenu::ThemeItemClick(QAction* entry) {
    const std::string file = entry->data().toString().toStdString();
    // "Kein Theme" stores its caption as the skin name, as it always has.
    const std::string name = file.empty() ? Tr(kNoSkin) : entry->text().toStdString();
    Guarded([&] {
        const std::string folder = SkinsFolder();
        if (!file.empty()) {
            const std::vector<std::string> listed = SkinFiles(folder);
            if (!adrelon::ui::IsBareSkinFileName(file) || std::find(listed.begin(), listed.end(), file) == listed.end())
                throw common::AdrelonError("The skin file \"" + file + "\" is not in the skins folder " + folder + ".");
        }
        adrelon::ui::SkinController& skins = context_.Data->Skins();
        QWidget* window = context_.Owner;
        const bool visible = window && window->isVisible();
        if (visible) window->setUpdatesEnabled(false);
        skins.ApplySkin(folder, file, name);
        if (visible) {
            window->setUpdatesEnabled(true);
            window->update();
        }
        sync::SkinSettings stored;
        stored.FileName = skins.SkinFileName();
        stored.Name = skins.SkinName();
        StoredSettings().SaveSkin(stored);
    });
}

void TrayPopupMenu::dxBBInfoClick() {
    Guarded([this] {
        auto* dialog = new adrelon::ui::TVynMessageDlg(QApplication::activeWindow());
        dialog->setObjectName("InfoDialog");
        dialog->setWindowTitle(QString::fromStdString(Tr(kInfoCaption)));
        dialog->SetKind(adrelon::ui::MessageKind::Information);
        dialog->SetTitle(QApplication::applicationDisplayName().toStdString());
        const std::string year = std::to_string(QDate::currentDate().year());
        dialog->SetMessage(common::FormatText(Tr(kInfoVersion), {common::ProgramVersion()}) + "\n" +
                           common::FormatText(Tr(kInfoRights), {year}));
        dialog->AddButton(adrelon::ui::ModalResult::Ok, {}, true);
        connect(dialog, &adrelon::ui::TVynMessageDlg::finished, dialog, &QObject::deleteLater);
        dialog->Open();
    });
}

} // namespace adrelon::app
