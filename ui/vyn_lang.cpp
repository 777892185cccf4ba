/*
 * Loads language files into one immutable snapshot of texts and formats and applies it to windows.
 * TVynLangBase::LoadFromFile checks the version, resets, records the file name and calls the
 * virtual ReadFrom. TVynLang overrides ReadFrom to build a fresh Texts value and swap it in under
 * mutex_, so Translate can copy the pointer and read without holding the lock. Apply runs
 * TranslateForm on every top-level window, which looks up keys under each of the window's class
 * names from most derived down. It then publishes the formats to the process-wide gFormats and
 * emits languageChanged. SelectLanguage and LanguagesFolder find and choose a file on disk.
 */
#include "ui/vyn_lang.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>

#include "common/coding.h"
#include "common/files.h"
#include "common/format.h"
#include "common/text.h"
#include "common/text_format.h"
#include "common/vyn_inifile.h"

namespace adrelon::ui {
namespace {

// Keys compare without regard to ASCII case, the same for lookup and order.
struct CaseLess {
    using is_transparent = void;
    // Compares byte by byte after folding A–Z only, with other bytes compared as unsigned, so "Ab"
    // and "aB" are equal. When one string is a prefix of the other, the shorter sorts first, e.g.
    // "Form" before "Form.Button".
    bool operator()(std::string_view a, std::string_view b) const {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const char x = LowerAscii(a[i]), y = LowerAscii(b[i]);
            if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        return a.size() < b.size();
    }
    // Only A–Z are folded; bytes of multibyte UTF-8 characters stay as they are.
    static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
};

using TextMap = std::map<std::string, std::string, CaseLess>;

// The manager the free Translate uses; atomic so other threads can read it while SetInstance or
// the destructor changes it.
std::atomic<TVynLang*> gInstance{nullptr};

// Guards gFormats; Apply also calls common::SetFormatSettings under it, so both change in one step
// as seen by CurrentLocaleFormats.
std::mutex gFormatsLock;
// Starts as the built-in German formats, so CurrentLocaleFormats returns a value even before any
// Apply.
std::shared_ptr<const LocaleFormats> gFormats = std::make_shared<const LocaleFormats>();

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // Equal under CaseLess means neither sorts before the other: the first prefix.size()
    // characters of text match prefix ignoring ASCII case.
    return !CaseLess()(text.substr(0, prefix.size()), prefix) && !CaseLess()(prefix, text.substr(0, prefix.size()));
}

// The class names of a window, most derived first, down to the toolkit's own classes.
std::vector<std::string> ClassNames(const QWidget& form) {
    std::vector<std::string> names;
    // Walks the meta-object chain from the most derived class upwards.
    for (const QMetaObject* meta = form.metaObject(); meta; meta = meta->superClass()) {
        std::string name = meta->className();
        // Drops the namespace, e.g. "adrelon::ui::TVynMain" becomes "TVynMain".
        if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
        // Stops at the first name that is empty or starts with 'Q', so TVynMain : TVynForm :
        // QWidget yields {"TVynMain", "TVynForm"}.
        if (name.empty() || name[0] == 'Q') break;
        names.push_back(name);
    }
    return names;
}

// A text property of a widget as the language files name it ("Caption", "Hint").
struct TextProperty {
    // The property part of the key, e.g. "Caption".
    const char* name;
    // Reads the text; the object must be of the kind the entry was made for, as the casts inside
    // are unchecked.
    std::function<QString(QObject&)> get;
    std::function<void(QObject&, const QString&)> set;
};

// The page control a page belongs to (its tab caption is the page's "Caption"), or none.
QTabWidget* TabOfPage(QObject& object) {
    auto* page = qobject_cast<QWidget*>(&object);
    if (!page || !page->parent()) return nullptr;
    // A tab page's parent is the tab widget's internal stack, so the tab widget is the
    // grandparent; indexOf confirms the page is one of its tabs.
    auto* tabs = qobject_cast<QTabWidget*>(page->parent()->parent());
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

// Picks the first matching kind: window, button, label, group box or action get "Caption". An
// action also gets "Hint" and returns at once, as it is no widget. Other objects may then gain
// "Caption" from their tab and "Hint" from their tooltip.
std::vector<TextProperty> PropertiesOf(QObject& object, bool isForm) {
    std::vector<TextProperty> result;
    if (isForm) {
        result.push_back({"Caption", [](QObject& o) { return static_cast<QWidget&>(o).windowTitle(); },
                          [](QObject& o, const QString& v) { static_cast<QWidget&>(o).setWindowTitle(v); }});
    } else if (qobject_cast<QAbstractButton*>(&object)) {
        result.push_back({"Caption", [](QObject& o) { return static_cast<QAbstractButton&>(o).text(); },
                          [](QObject& o, const QString& v) { static_cast<QAbstractButton&>(o).setText(v); }});
    } else if (qobject_cast<QLabel*>(&object)) {
        result.push_back({"Caption", [](QObject& o) { return static_cast<QLabel&>(o).text(); },
                          [](QObject& o, const QString& v) { static_cast<QLabel&>(o).setText(v); }});
    } else if (qobject_cast<QGroupBox*>(&object)) {
        result.push_back({"Caption", [](QObject& o) { return static_cast<QGroupBox&>(o).title(); },
                          [](QObject& o, const QString& v) { static_cast<QGroupBox&>(o).setTitle(v); }});
    } else if (qobject_cast<QAction*>(&object)) {
        result.push_back({"Caption", [](QObject& o) { return static_cast<QAction&>(o).text(); },
                          [](QObject& o, const QString& v) { static_cast<QAction&>(o).setText(v); }});
        result.push_back({"Hint", [](QObject& o) { return static_cast<QAction&>(o).toolTip(); },
                          [](QObject& o, const QString& v) { static_cast<QAction&>(o).setToolTip(v); }});
        return result;
    }
    if (TabOfPage(object)) {
        result.push_back({"Caption",
                          [](QObject& o) {
                              // The tab widget is found again from the object on each call, so the
                              // entry holds no pointer of its own.
                              QTabWidget* tabs = TabOfPage(o);
                              return tabs->tabText(tabs->indexOf(static_cast<QWidget*>(&o)));
                          },
                          [](QObject& o, const QString& v) {
                              QTabWidget* tabs = TabOfPage(o);
                              tabs->setTabText(tabs->indexOf(static_cast<QWidget*>(&o)), v);
                          }});
    }
    if (qobject_cast<QWidget*>(&object)) {
        result.push_back({"Hint", [](QObject& o) { return static_cast<QWidget&>(o).toolTip(); },
                          [](QObject& o, const QString& v) { static_cast<QWidget&>(o).setToolTip(v); }});
    }
    return result;
}

// Sets a text from the translation of key, or back to the built-in text kept on the object
// the first time it was translated.
void SetTranslated(QObject& object, const char* slot, const std::string& translation, const QString& current,
                   const std::function<void(const QString&)>& set) {
    // The built-in text is kept as a dynamic property named by slot, e.g. "_adrelonDefaultCaption"
    // or "_adrelonDefaultItems[2]".
    const QByteArray property = QByteArray("_adrelonDefault") + slot;
    QVariant kept = object.property(property.constData());
    if (!kept.isValid()) {
        if (translation.empty()) return; // never translated: nothing to restore
        // The default is stored only once, before the first translation overwrites it; storing it
        // on later calls would save a translated text as the default.
        object.setProperty(property.constData(), current);
        kept = current;
    }
    set(translation.empty() ? kept.toString() : QString::fromStdString(translation));
}

// Tries each class name in order, so "TVynMain.OK.Caption" wins over "TVynForm.OK.Caption". The
// first non-empty text wins, and empty means none.
std::string Lookup(const TVynLang& lang, const std::vector<std::string>& classes, const std::string& path) {
    for (const std::string& name : classes) {
        std::string text = lang.ClassProperty(name + "." + path);
        if (!text.empty()) return text;
    }
    return {};
}

void TranslateObject(const TVynLang& lang, const std::vector<std::string>& classes, QObject& object,
                     const std::string& path, bool isForm) {
    // Path is the child's object name, or empty for the window itself, giving keys such as
    // "Caption" and "OK.Caption" before the class name is added.
    const auto keyOf = [&path](const std::string& property) { return path.empty() ? property : path + "." + property; };
    for (const TextProperty& property : PropertiesOf(object, isForm)) {
        const std::string translation = Lookup(lang, classes, keyOf(property.name));
        SetTranslated(object, property.name, translation, property.get(object),
                      [&](const QString& v) { property.set(object, v); });
    }
    if (auto* combo = qobject_cast<QComboBox*>(&object)) {
        // Lines 0, 1, ... up to the first line without a translation.
        for (int i = 0; i < combo->count(); ++i) {
            const std::string slot = "Items[" + std::to_string(i) + "]";
            // "Properties.Items[i]" is tried before "Items[i]".
            std::string translation = Lookup(lang, classes, keyOf("Properties." + slot));
            if (translation.empty()) translation = Lookup(lang, classes, keyOf(slot));
            const QByteArray property = QByteArray("_adrelonDefault") + slot.c_str();
            // Stops at the first item with neither a translation nor a kept default: with keys for
            // items 0, 1 and 3 only, a never-translated combo leaves items 2 and 3 alone.
            if (translation.empty() && !combo->property(property.constData()).isValid()) break;
            SetTranslated(*combo, slot.c_str(), translation, combo->itemText(i),
                          [&](const QString& v) { combo->setItemText(i, v); });
        }
    }
}

} // namespace

// ----- TVynLangBase ---------------------------------------------------------------------------

void TVynLangBase::LoadFromFile(const std::string& fileName) {
    // A load of the name already loaded returns at once without reading the file again.
    if (fileName == fileName_) return;
    const common::TVynIniFile ini(fileName);
    // Checked before Reset, so a file of another version throws and leaves the loaded language
    // untouched.
    if (ini.ReadString("Global", "Version", "") != "1.0") throw EVynLangException("Unknown file version.");
    Reset();
    // Set after Reset, which clears it, and before ReadFrom, which relies on it.
    fileName_ = fileName;
    ReadFrom(ini);
}

void TVynLangBase::Reset() {
    fileName_.clear();
    global_ = TVynLangGlobal{};
    iconPng_.clear();
}

void TVynLangBase::ReadFrom(const common::TVynIniFile& ini) {
    // Missing keys read as empty, replacing the TVynLangGlobal defaults; Version is "1.0" here, as
    // LoadFromFile checked it.
    global_.Language = ini.ReadString("Global", "Language", "");
    global_.Version = ini.ReadString("Global", "Version", "");
    global_.Author = ini.ReadString("Global", "Author", "");
    global_.Company = ini.ReadString("Global", "Company", "");
    global_.Locale = ini.ReadString("Global", "Locale", "");
    const std::string png = ini.ReadString("Icon", "Png", "");
    iconPng_.clear();
    if (!png.empty()) {
        try {
            iconPng_ = common::Base64Decode(png);
        } catch (const std::exception&) {
            iconPng_.clear(); // a broken picture is no picture
        }
    }
}

// ----- TVynLang -------------------------------------------------------------------------------

struct TVynLang::Texts {
    // Replaced as a whole, never changed in place, so a pointer copied by Translate stays valid
    // and consistent while another thread swaps in a new language.
    TextMap Strings;
    TextMap ClassProperties;
    LocaleFormats Formats;
};

// Starts with no texts and the built-in German formats.
TVynLang::TVynLang() : texts_(std::make_shared<const Texts>()) {}

TVynLang::~TVynLang() {
    TVynLang* self = this;
    // Clears the process manager only if it is this one; another registered manager stays.
    gInstance.compare_exchange_strong(self, nullptr);
}

TVynLang* TVynLang::Instance() { return gInstance.load(); }

void TVynLang::SetInstance(TVynLang* lang) { gInstance.store(lang); }

void TVynLang::Reset() {
    TVynLangBase::Reset();
    std::lock_guard guard(mutex_);
    // A new empty snapshot under the lock; readers holding the old one keep it alive.
    texts_ = std::make_shared<const Texts>();
}

void TVynLang::UseBuiltIn() { Reset(); }

void TVynLang::ReadFrom(const common::TVynIniFile& ini) {
    TVynLangBase::ReadFrom(ini);
    // Built without the lock and swapped in at the end, so other threads see either the old
    // language or the new one, never a mix.
    auto texts = std::make_shared<Texts>();
    LocaleFormats& f = texts->Formats;
    // A key the file lacks keeps the built-in German value.
    const auto text = [&ini](const char* key, std::string& value) {
        // A key present with an empty value sets an empty string; only an absent key keeps the
        // default.
        if (ini.ValueExists("Locales", key)) value = ini.ReadString("Locales", key, "");
    };
    const auto character = [&ini](const char* key, char& value) {
        const std::string v = ini.ReadString("Locales", key, "");
        // Takes the first byte only, e.g. "DecimalSeparator=." gives '.'; absent or empty keeps
        // the default.
        if (!v.empty()) value = v[0];
    };
    const auto names = [&ini](const char* key, auto& list) {
        if (!ini.ValueExists("Locales", key)) return;
        std::vector<std::string> parts;
        common::SplitString(ini.ReadString("Locales", key, ""), ",", parts, true, true);
        // Once the key exists, every slot is overwritten: slots past the last part become empty
        // and extra parts are ignored, e.g. "Mo,Di" for the seven day names leaves five empty.
        for (size_t i = 0; i < list.size(); ++i) list[i] = i < parts.size() ? common::Trim(parts[i]) : std::string();
    };
    text("CurrencyString", f.CurrencyString);
    character("DateSeparator", f.DateSeparator);
    character("DecimalSeparator", f.DecimalSeparator);
    character("ThousandSeparator", f.ThousandSeparator);
    character("TimeSeparator", f.TimeSeparator);
    text("ShortDateFormat", f.ShortDateFormat);
    text("LongDateFormat", f.LongDateFormat);
    text("ShortTimeFormat", f.ShortTimeFormat);
    text("LongTimeFormat", f.LongTimeFormat);
    text("TimeAMString", f.TimeAMString);
    text("TimePMString", f.TimePMString);
    names("ShortDayNames", f.ShortDayNames);
    names("LongDayNames", f.LongDayNames);
    names("ShortMonthNames", f.ShortMonthNames);
    names("LongMonthNames", f.LongMonthNames);
    for (const auto& [section, map] :
         {std::pair{"Strings", &texts->Strings}, std::pair{"ClassProperties", &texts->ClassProperties}}) {
        // A missing section is skipped; a repeated name, compared ignoring case, overwrites the
        // earlier value.
        if (const common::TVynIniItemList* items = ini.FindSection(section))
            for (const common::TVynIniItem& item : items->Items()) (*map)[item.Name] = item.Value;
    }
    std::lock_guard guard(mutex_);
    texts_ = std::move(texts);
}

std::string TVynLang::Translate(std::string_view key, std::string_view def) const {
    std::shared_ptr<const Texts> texts;
    {
        std::lock_guard guard(mutex_);
        // Only the pointer copy is locked; the lookup below runs on the copied snapshot.
        texts = texts_;
    }
    const auto found = texts->Strings.find(key);
    // Falls back to def when the key is missing or empty, or when common::SamePlaceholders rejects
    // the pair, so a file cannot change what a format string expects.
    if (found == texts->Strings.end() || found->second.empty() || !common::SamePlaceholders(found->second, def))
        return std::string(def);
    return found->second;
}

std::string TVynLang::ClassProperty(std::string_view key) const {
    // Unlike Translate, holds the lock for the whole lookup and returns a copy.
    std::lock_guard guard(mutex_);
    const auto found = texts_->ClassProperties.find(key);
    return found == texts_->ClassProperties.end() ? std::string() : found->second;
}

bool TVynLang::HasPrefix(std::string_view prefix) const {
    std::lock_guard guard(mutex_);
    // Keys beginning with prefix sort together right from prefix onward, so only the first key not
    // below prefix needs checking, e.g. "TVynMain.Ok" finds "TVynMain.OK.Caption".
    const auto found = texts_->ClassProperties.lower_bound(prefix);
    return found != texts_->ClassProperties.end() && StartsWithNoCase(found->first, prefix);
}

LocaleFormats TVynLang::Formats() const {
    std::lock_guard guard(mutex_);
    // A copy, so the caller keeps it unchanged after a later load.
    return texts_->Formats;
}

void TVynLang::TranslateForm(QWidget& form) const {
    std::vector<std::string> classes = ClassNames(form);
    // Without any key for the window, its texts are the built-in ones: restore those a
    // previous language changed.
    TranslateObject(*this, classes, form, {}, true);
    for (QObject* child : form.findChildren<QObject*>()) {
        // Nameless objects have no key and are skipped.
        if (child->objectName().isEmpty()) continue;
        // A window of its own inside this one translates itself.
        const QWidget* window = child->isWidgetType() ? static_cast<QWidget*>(child)->window() : nullptr;
        // Non-widgets such as actions have no window and are translated here.
        if (window && window != &form) continue;
        TranslateObject(*this, classes, *child, child->objectName().toStdString(), false);
    }
}

void TVynLang::Apply() {
    // topLevelWidgets includes hidden windows, so windows shown later are already in the new
    // language.
    for (QWidget* widget : QApplication::topLevelWidgets()) TranslateForm(*widget);
    // Of the formats, only the decimal separator, short date and long time patterns go to the
    // common settings.
    const auto formats = std::make_shared<const LocaleFormats>(Formats());
    common::FormatSettings common;
    common.decimalSeparator = formats->DecimalSeparator;
    common.shortDateFormat = formats->ShortDateFormat;
    common.longTimeFormat = formats->LongTimeFormat;
    {
        std::lock_guard guard(gFormatsLock);
        gFormats = formats;
        common::SetFormatSettings(common);
    }
    // Last: whoever redraws a date or a number sees the new formats.
    emit languageChanged();
}

std::shared_ptr<const LocaleFormats> CurrentLocaleFormats() {
    std::lock_guard guard(gFormatsLock);
    // Callers keep the returned formats alive even after Apply swaps in new ones.
    return gFormats;
}

std::string Translate(std::string_view key, std::string_view def) {
    const TVynLang* lang = TVynLang::Instance();
    // Without a manager, the German default is returned.
    return lang ? lang->Translate(key, def) : std::string(def);
}

// ----- enumeration and selection --------------------------------------------------------------

void TVynLangEnumerator::Open(const std::string& folder, std::string_view mask) {
    // Any previous list is dropped.
    items_.clear();
    std::vector<std::string> files;
    common::ListFiles(folder, mask, files);
    std::sort(files.begin(), files.end()); // the file system's order is no order
    for (const std::string& file : files) {
        // A TVynLangBase reads only the header and icon, not the texts.
        auto item = std::make_unique<TVynLangBase>();
        try {
            item->LoadFromFile(file);
        } catch (const std::exception&) {
            // kept with an empty header: its menu entry does nothing
        }
        items_.push_back(std::move(item));
    }
}

bool SelectLanguage(const std::string& folder, std::string_view mask, std::string_view locale, TVynLang& lang) {
    // Compared exactly; after UseBuiltIn the locale is empty, so "de_DE" is looked up again.
    if (lang.Global().Locale == locale) return false;
    TVynLangEnumerator languages;
    languages.Open(folder, mask);
    // The wanted locale first, then German; within each, the first file in sorted order wins.
    for (std::string_view wanted : {locale, std::string_view("de_DE")}) {
        for (size_t i = 0; i < languages.Count(); ++i) {
            const TVynLangBase& item = languages.Item(i);
            // An empty file name marks a file that failed to load.
            if (item.FileName().empty() || item.Global().Locale != wanted) continue;
            lang.LoadFromFile(item.FileName());
            return true;
        }
    }
    // German is built in: without a German file the defaults are the German language.
    if (locale == "de_DE" && !lang.FileName().empty()) {
        lang.UseBuiltIn();
        return true;
    }
    return false;
}

std::string LanguagesFolder(const std::string& programFolder) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(programFolder).lexically_normal();
    // Drops a trailing separator, so "/opt/app/" becomes "/opt/app".
    if (!folder.has_filename()) folder = folder.parent_path();
    for (;;) {
        std::error_code error;
        // The length check comes first: with "/opt/adrelon/bin", the code checks
        // "/opt/adrelon/bin" and "/opt/adrelon", then stops at "/opt" without checking it. A
        // failing check counts as no folder.
        if (folder.string().size() < 10 || fs::is_directory(folder / "Languages", error)) break;
        const fs::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    // Returned even when no "Languages" folder was found, from wherever the climb stopped.
    return (folder / "Languages").string() + "/";
}

} // namespace adrelon::ui
