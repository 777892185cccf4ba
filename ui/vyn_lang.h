#pragma once
// Language files "Adrelon_*.kdLang": INI files that translate the program's texts (section
// "Strings", looked up by key such as "TVynMain.NextUpdate"), the texts of windows (section
// "ClassProperties", keyed by class, widget path and property) and set the date and number
// formats (section "Locales"). German is built in: every text has its German default.
//
// A language file sets texts only: a translation whose placeholders differ from the German
// default's is ignored, and no text from a file is ever used as a format string.

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

class QWidget;

namespace adrelon::common {
class TVynIniFile;
}

namespace adrelon::ui {

// A language file that is not of version "1.0".
class EVynLangException : public common::AdrelonError {
public:
    using common::AdrelonError::AdrelonError;
};

// The header of a language file (section "Global").
struct TVynLangGlobal {
    std::string Language; // the name shown in the language menu
    std::string Version = "1.0";
    std::string Author;
    std::string Company;
    std::string Locale; // "de_DE", compared exactly
};

// The date, time and number formats of a language, as one immutable value. Patterns use d,
// dd, m, mm, yy, yyyy, h, hh, n, nn, s, ss.
struct LocaleFormats {
    std::string CurrencyString = "€";
    char DateSeparator = '.';
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd.mm.yyyy";
    std::string LongDateFormat = "dddd, d. mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString;
    std::string TimePMString;
    std::array<std::string, 7> ShortDayNames{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    std::array<std::string, 7> LongDayNames{"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                            "Donnerstag", "Freitag", "Samstag"};
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                                "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    std::array<std::string, 12> LongMonthNames{"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                               "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
};

// The header and icon of one language file; what the language menu lists.
class TVynLangBase {
public:
    virtual ~TVynLangBase() = default;

    // Loads the file unless it is the one loaded already. Throws EVynLangException "Unknown
    // file version." (and changes nothing) for a version other than "1.0", EFileError when
    // the file cannot be read.
    void LoadFromFile(const std::string& fileName);

    const std::string& FileName() const { return fileName_; }
    const TVynLangGlobal& Global() const { return global_; }
    // The PNG picture of section "Icon", as bytes; empty when there is none.
    const std::string& IconPng() const { return iconPng_; }

protected:
    virtual void Reset();
    // Reads the file's sections; fileName is already set.
    virtual void ReadFrom(const common::TVynIniFile& ini);

private:
    std::string fileName_;
    TVynLangGlobal global_;
    std::string iconPng_;
};

// The process's language manager. Translate may be called from any thread; loading, Apply
// and TranslateForm run on the user interface thread.
class TVynLang : public QObject, public TVynLangBase {
    Q_OBJECT

public:
    TVynLang();
    ~TVynLang() override;
    TVynLang(const TVynLang&) = delete;
    TVynLang& operator=(const TVynLang&) = delete;

    // The manager Translate uses; none while no TVynData exists.
    static TVynLang* Instance();
    // Makes this the process's manager (TVynData does this); nullptr clears it.
    static void SetInstance(TVynLang* lang);

    // The translation of key, or def when there is none, it is empty, or its placeholders
    // differ from def's.
    std::string Translate(std::string_view key, std::string_view def) const;
    // The translation of a window text: class name, widget path and property joined by ".".
    // Empty when there is none.
    std::string ClassProperty(std::string_view key) const;
    // True when a ClassProperties key is prefix or begins with it (case ignored).
    bool HasPrefix(std::string_view prefix) const;

    // Translates every top-level window, makes this language's formats the process's formats,
    // then emits languageChanged.
    void Apply();
    // Translates one window through its ClassProperties keys; the window's untranslated
    // texts get their built-in defaults back.
    void TranslateForm(QWidget& form) const;

    // Drops the loaded file: every text is its German default again.
    void UseBuiltIn();

    // The formats of the loaded language (the built-in German ones when none is loaded).
    LocaleFormats Formats() const;

protected:
    void Reset() override;
    void ReadFrom(const common::TVynIniFile& ini) override;

private:
    struct Texts;
    mutable std::mutex mutex_;
    std::shared_ptr<const Texts> texts_;

signals:
    // The language was applied: texts built in code and dates and numbers are due again.
    void languageChanged();
};

// The process's formats, swapped as a whole by TVynLang::Apply; safe from any thread.
std::shared_ptr<const LocaleFormats> CurrentLocaleFormats();

// Through the process's manager, or def when there is none (see TVynLang::Translate).
std::string Translate(std::string_view key, std::string_view def);

// The language files of a folder, in sorted order, each with its header and icon. A file
// that cannot be loaded keeps an entry with an empty header.
class TVynLangEnumerator {
public:
    void Open(const std::string& folder, std::string_view mask);
    size_t Count() const { return items_.size(); }
    const TVynLangBase& Item(size_t index) const { return *items_.at(index); }

private:
    std::vector<std::unique_ptr<TVynLangBase>> items_;
};

// The mask of the program's language files.
inline constexpr std::string_view kLanguageFileMask = "Adrelon_*.kdLang";

// Loads the first file of folder whose locale is locale, else the first with "de_DE", into
// lang; for "de_DE" without a file, the built-in German. False when lang has that locale
// already or nothing fits (lang then stays as it is).
bool SelectLanguage(const std::string& folder, std::string_view mask, std::string_view locale, TVynLang& lang);

// The folder "Languages" beside the program or in the nearest folder above it that has one
// (stopping at paths shorter than 10 characters), with a trailing "/".
std::string LanguagesFolder(const std::string& programFolder);

} // namespace adrelon::ui
