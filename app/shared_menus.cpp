/*
 * Builds the "Sprache" and "Design" submenus and the info dialog for whichever window hosts them.
 * Each submenu is rebuilt from the file system just before it shows, with one checkable action
 * group, so the check mark follows the language file or skin in use. A click loads the language or
 * applies the skin with the window's painting held off, then writes the choice into the settings
 * file. Failures reach the OnError handler through Guarded instead of leaving the Qt slot.
 * Retranslate renames both submenus and rebuilds the theme menu whenever the language changes.
 */
#include "app/shared_menus.h"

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

// The bare names of the skin files in folder, sorted (the file system gives no order).
std::vector<std::string> SkinFiles(const std::string& folder) {
    std::vector<std::string> files;
    try {
        common::ListFiles(folder, kSkinFileMask, files);
    } catch (const std::exception&) {
        files.clear(); // no skins folder: only "Kein Theme"
    }
    // Only bare names are kept, because ThemeItemClick looks a clicked entry's data up in this
    // list and BuildThemeMenu prefixes the folder itself.
    for (std::string& file : files) file = std::filesystem::path(file).filename().string();
    std::sort(files.begin(), files.end());
    return files;
}

// Removes the entries of a submenu and their group.
void ClearSubmenu(QMenu& menu) {
    // QMenu::clear removes the actions, but each build's QActionGroup is a child of the menu;
    // without deleting it, every rebuild would leave one more group behind.
    menu.clear();
    for (QActionGroup* group : menu.findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly)) delete group;
}

} // namespace

// The menus and this object share menuParent as parent and go with it; context_.Data must be
// non-null, since the constructor dereferences it.
SharedMenus::SharedMenus(SharedMenusContext context, QWidget* menuParent)
    : QObject(menuParent), context_(std::move(context)) {
    language_ = new QMenu(menuParent);
    language_->setObjectName("dxBSILanguage");
    language_->setIcon(AppIcon(AppImage::Language));
    theme_ = new QMenu(menuParent);
    theme_->setObjectName("dxBSITheme");
    theme_->setIcon(AppIcon(AppImage::Design));
    connect(language_, &QMenu::aboutToShow, this, &SharedMenus::BuildLanguageMenu);
    connect(theme_, &QMenu::aboutToShow, this, &SharedMenus::BuildThemeMenu);
    // The submenus must open even before their first build: a placeholder entry each.
    BuildLanguageMenu();
    // Retranslate also builds the theme menu, so both submenus have entries before they first
    // show.
    Retranslate();
    connect(&context_.Data->Lang(), &adrelon::ui::TVynLang::languageChanged, this, &SharedMenus::Retranslate);
}

SharedMenus::~SharedMenus() = default;

void SharedMenus::Retranslate() {
    language_->setTitle(QString::fromStdString(Tr(kLanguageMenu)));
    theme_->setTitle(QString::fromStdString(Tr(kThemeMenu)));
    BuildThemeMenu(); // "Kein Theme"
}

// An empty folder in the context falls back to the folder derived from the program folder;
// SkinsFolder follows the same rule.
std::string SharedMenus::LanguagesFolder() const {
    return context_.LanguagesFolder.empty() ? adrelon::ui::LanguagesFolder(context_.Data->ProgramFolder())
                                            : context_.LanguagesFolder;
}

std::string SharedMenus::SkinsFolder() const {
    return context_.SkinsFolder.empty() ? adrelon::ui::SkinsFolder(context_.Data->ProgramFolder())
                                        : context_.SkinsFolder;
}

// Opens the settings file anew for each save, using the file name the context gives at that moment
// and the folder that contains it.
sync::SettingsFile SharedMenus::StoredSettings() const {
    const std::string fileName = context_.SettingsFileName();
    return sync::SettingsFile(fileName, common::FolderOf(fileName));
}

// Only std::exception is caught; its message goes to OnError when one is set, otherwise it is
// dropped.
void SharedMenus::Guarded(const std::function<void()>& action) const {
    try {
        action();
    } catch (const std::exception& error) {
        if (context_.OnError) context_.OnError(error.what());
    }
}

// Painting is suspended only for a visible window. It is re-enabled even when change throws, and
// the exception is then rethrown. After success, one repaint is requested.
void SharedMenus::WithoutRedraw(const std::function<void()>& change) const {
    QWidget* window = context_.Window;
    const bool visible = window && window->isVisible();
    if (visible) window->setUpdatesEnabled(false);
    try {
        change();
    } catch (...) {
        if (visible) window->setUpdatesEnabled(true);
        throw;
    }
    if (visible) {
        window->setUpdatesEnabled(true);
        window->update();
    }
}

// Each entry carries its language file name as data, which dxBBLangClick reads back.
void SharedMenus::BuildLanguageMenu() {
    ClearSubmenu(*language_);
    adrelon::ui::TVynLang& lang = context_.Data->Lang();
    adrelon::ui::TVynLangEnumerator languages;
    languages.Open(LanguagesFolder(), adrelon::ui::kLanguageFileMask);
    auto* group = new QActionGroup(language_);
    for (size_t i = 0; i < languages.Count(); ++i) {
        const adrelon::ui::TVynLangBase& item = languages.Item(i);
        auto* entry = language_->addAction(QString::fromStdString(item.Global().Language));
        entry->setData(QString::fromStdString(item.FileName()));
        entry->setCheckable(true);
        entry->setActionGroup(group);
        // German is built in: with no file loaded, the German file is the one in use.
        const bool current =
            lang.FileName().empty() ? item.Global().Locale == "de_DE" : item.FileName() == lang.FileName();
        entry->setChecked(current);
        // Data that fails to decode as PNG leaves the entry without an icon.
        if (!item.IconPng().empty()) {
            QPixmap picture;
            if (picture.loadFromData(reinterpret_cast<const uchar*>(item.IconPng().data()),
                                     static_cast<uint>(item.IconPng().size()), "PNG"))
                entry->setIcon(QIcon(picture));
        }
        // Capturing the action itself ties the click to this entry; the connection goes with the
        // action at the next ClearSubmenu.
        connect(entry, &QAction::triggered, this, [this, entry] { dxBBLangClick(entry); });
    }
    // With no language file found, a single disabled entry keeps the submenu openable.
    if (languages.Count() == 0) language_->addAction(QString::fromStdString(Tr(kNoLanguages)))->setEnabled(false);
}

void SharedMenus::dxBBLangClick(QAction* entry) {
    const std::string fileName = entry->data().toString().toStdString();
    std::error_code error;
    // The error_code overload keeps is_regular_file from throwing on a bad path; an empty or
    // vanished file simply does nothing.
    if (fileName.empty() || !std::filesystem::is_regular_file(fileName, error)) return; // a file that failed to load
    Guarded([&] {
        adrelon::ui::TVynLang& lang = context_.Data->Lang();
        WithoutRedraw([&] {
            // The file is loaded and applied before the locale is saved, so a load that throws
            // leaves the stored language untouched.
            lang.LoadFromFile(fileName);
            lang.Apply();
        });
        StoredSettings().SaveLanguage(lang.Global().Locale);
    });
}

void SharedMenus::BuildThemeMenu() {
    ClearSubmenu(*theme_);
    adrelon::ui::SkinController& skins = context_.Data->Skins();
    auto* group = new QActionGroup(theme_);
    auto* none = theme_->addAction(QString::fromStdString(Tr(kNoSkin)));
    none->setCheckable(true);
    none->setActionGroup(group);
    none->setData(QString());
    // "Kein Theme" is checked exactly when the controller has no skin file.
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
            // The separator is added only before the first skin actually listed, so a folder
            // without readable skins shows none.
            if (first) theme_->addSeparator();
            first = false;
            auto* entry = theme_->addAction(QString::fromStdString(name));
            entry->setCheckable(true);
            entry->setActionGroup(group);
            entry->setData(QString::fromStdString(file));
            entry->setToolTip(QString::fromStdString(file));
            // Both name and file must match, because one file can hold several skins and a name
            // may recur in another file.
            entry->setChecked(skins.SkinName() == name && skins.SkinFileName() == file);
            connect(entry, &QAction::triggered, this, [this, entry] { ThemeItemClick(entry); });
        }
    }
}

void SharedMenus::ThemeItemClick(QAction* entry) {
    const std::string file = entry->data().toString().toStdString();
    // "Kein Theme" stores its caption as the skin name, as it always has.
    const std::string name = file.empty() ? Tr(kNoSkin) : entry->text().toStdString();
    Guarded([&] {
        const std::string folder = SkinsFolder();
        // The file is checked again at click time: it must be a bare name still listed in the
        // skins folder, else the error reaches OnError and nothing is applied or stored.
        if (!file.empty()) {
            const std::vector<std::string> listed = SkinFiles(folder);
            if (!adrelon::ui::IsBareSkinFileName(file) || std::find(listed.begin(), listed.end(), file) == listed.end())
                throw common::AdrelonError("The skin file \"" + file + "\" is not in the skins folder " + folder + ".");
        }
        adrelon::ui::SkinController& skins = context_.Data->Skins();
        WithoutRedraw([&] { skins.ApplySkin(folder, file, name); });
        sync::SkinSettings stored;
        // The stored values are read back from the controller after ApplySkin, not taken from the
        // clicked entry.
        stored.FileName = skins.SkinFileName();
        stored.Name = skins.SkinName();
        StoredSettings().SaveSkin(stored);
    });
}

void SharedMenus::dxBBInfoClick() {
    Guarded([] {
        // The dialog is opened without waiting and deletes itself once finished; the rights line
        // carries the year of the current date.
        auto* dialog = new adrelon::ui::TVynMessageDlg(QApplication::activeWindow());
        dialog->setObjectName("InfoDialog");
        dialog->setWindowTitle(QString::fromStdString(Tr(kInfoCaption)));
        dialog->SetKind(adrelon::ui::MessageKind::Information);
        dialog->SetTitle(QApplication::applicationDisplayName().toStdString());
        const std::string year = std::to_string(QDate::currentDate().year());
        dialog->SetMessage(common::FormatText(Tr(kInfoVersion), {common::ProgramVersion()}) + "\n" +
                           common::FormatText(Tr(kInfoRights), {year}));
        dialog->AddButton(adrelon::ui::ModalResult::Ok, {}, true);
        QObject::connect(dialog, &adrelon::ui::TVynMessageDlg::finished, dialog, &QObject::deleteLater);
        dialog->Open();
    });
}

} // namespace adrelon::app
