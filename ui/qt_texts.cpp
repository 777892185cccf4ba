/*
 * Provides a translator that Qt asks for its own texts and that answers from the program's
 * language keys. Key names under QShortcut and standard button captions under QPlatformTheme each
 * map to a key with a German default; any other text is looked up as "Qt.<context>.<source>".
 * QtTexts installs this translator at construction. On each Apply it loads Qt's qtbase catalogue
 * for the locale's language and then reinstalls the program's translator after it. Qt asks the
 * most recently installed translator first, so the program's texts win, and an empty answer falls
 * through to Qt's catalogue or to Qt's English.
 */
#include "ui/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include <cstring>

#include "ui/vyn_lang.h"

namespace adrelon::ui {
namespace {

// Qt's standard button captions, on the message dialog's keys.
struct ButtonText {
    const char* QtText;
    std::string_view Key;
    std::string_view Default;
};
// QtText must match Qt's source text exactly, accelerator ampersands included, because strcmp
// compares them.
constexpr ButtonText kButtons[] = {
    {"OK", "TVynData.strSVynMessageDlgOK", "&OK"},
    {"Cancel", "TVynData.strSVynMessageDlgCancel", "A&bbrechen"},
    {"Abort", "TVynData.strSVynMessageDlgAbort", "&Abbrechen"},
    {"Retry", "TVynData.strSVynMessageDlgRetry", "&Wiederholen"},
    {"Ignore", "TVynData.strSVynMessageDlgIgnore", "&Ignorieren"},
    {"&Yes", "TVynData.strSVynMessageDlgYes", "&Ja"},
    {"&No", "TVynData.strSVynMessageDlgNo", "&Nein"},
    {"Yes to &All", "TVynData.strSVynMessageDlgYesToAll", "Alle J&a"},
    {"N&o to All", "TVynData.strSVynMessageDlgNoToAll", "Alle N&ein"},
    {"Help", "TVynData.strSVynMessageDlgHelp", "&Hilfe"},
};

} // namespace

const std::vector<KeyNameText>& KeyNameTexts() {
    // Return and Enter share one key, so both are named alike.
    static const std::vector<KeyNameText> texts = {
        {"Backspace", "TVynData.SmkcBkSp", "Rück"}, {"Tab", "TVynData.SmkcTab", "Tab"},
        {"Esc", "TVynData.SmkcEsc", "Esc"},         {"Return", "TVynData.SmkcEnter", "Eingabe"},
        {"Enter", "TVynData.SmkcEnter", "Eingabe"}, {"Space", "TVynData.SmkcSpace", "Leertaste"},
        {"PgUp", "TVynData.SmkcPgUp", "Bild Auf"},  {"PgDown", "TVynData.SmkcPgDn", "Bild Ab"},
        {"End", "TVynData.SmkcEnd", "Ende"},        {"Home", "TVynData.SmkcHome", "Pos 1"},
        {"Left", "TVynData.SmkcLeft", "Links"},     {"Up", "TVynData.SmkcUp", "Nach oben"},
        {"Right", "TVynData.SmkcRight", "Rechts"},  {"Down", "TVynData.SmkcDown", "Nach unten"},
        {"Ins", "TVynData.SmkcIns", "Einfg"},       {"Del", "TVynData.SmkcDel", "Entf"},
        {"Shift", "TVynData.SmkcShift", "Umsch"},   {"Ctrl", "TVynData.SmkcCtrl", "Strg"},
        {"Alt", "TVynData.SmkcAlt", "Alt"},
    };
    return texts;
}

QString QtTextTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
    // For a null context or source, the empty QString tells Qt to move on to the next translator.
    if (!context || !sourceText) return {};
    if (std::strcmp(context, "QShortcut") == 0) {
        for (const KeyNameText& name : KeyNameTexts())
            if (std::strcmp(sourceText, name.QtName) == 0)
                return QString::fromStdString(Translate(name.Key, name.Default));
    }
    if (std::strcmp(context, "QPlatformTheme") == 0) {
        for (const ButtonText& button : kButtons)
            if (std::strcmp(sourceText, button.QtText) == 0)
                return QString::fromStdString(Translate(button.Key, button.Default));
    }
    // Any other Qt text a language file names; otherwise Qt's catalogue or Qt's English.
    const std::string text = Translate(std::string("Qt.") + context + "." + sourceText, "");
    return text.empty() ? QString() : QString::fromStdString(text);
}

QtTexts::QtTexts() : own_(std::make_unique<QtTextTranslator>()) { QCoreApplication::installTranslator(own_.get()); }

QtTexts::~QtTexts() {
    QCoreApplication::removeTranslator(own_.get());
    if (qt_) QCoreApplication::removeTranslator(qt_.get());
}

void QtTexts::Apply(std::string_view locale) {
    // Both translators come off first, so that the installs below leave own_ installed last and
    // therefore searched first.
    if (qt_) QCoreApplication::removeTranslator(qt_.get());
    QCoreApplication::removeTranslator(own_.get());
    qt_ = std::make_unique<QTranslator>();
    // Only the part before the first underscore is used: "en_GB" gives "en". English or an empty
    // locale loads no catalogue.
    const QString language = QString::fromUtf8(locale.data(), static_cast<qsizetype>(locale.size())).section('_', 0, 0);
    qtLoaded_ = !language.isEmpty() && language != "en" &&
                qt_->load("qtbase_" + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (qtLoaded_)
        QCoreApplication::installTranslator(qt_.get());
    else
        qt_.reset();
    QCoreApplication::installTranslator(own_.get()); // searched first
}

} // namespace adrelon::ui
