#pragma once
// The texts Qt's own widgets bring (standard buttons, key names in shortcut texts, the edit
// fields' context menu, ...) in the language chosen in the program. Two translators are
// installed: Qt's own catalogue for the language ("qtbase_de.qm"), and above it ours, fed
// from the language file: the key names of shortcut texts ("TVynData.SmkcCtrl" ...) and the
// standard button captions ("TVynData.strSVynMessageDlgOK" ...) with their German defaults,
// and any Qt text a language file names as "Qt.<context>.<source text>".

#include <QTranslator>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace adrelon::ui {

// One key name of a shortcut text: Qt's source text, our language key, the German default.
struct KeyNameText {
    const char* QtName;
    std::string_view Key;
    std::string_view Default;
};

// The key names of the table of shortcut texts, in the table's order.
const std::vector<KeyNameText>& KeyNameTexts();

// Looks Qt's texts up in the current language file (TVynLang).
class QtTextTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

// Keeps both translators installed for the process and follows the language.
class QtTexts {
public:
    QtTexts();
    ~QtTexts();
    QtTexts(const QtTexts&) = delete;
    QtTexts& operator=(const QtTexts&) = delete;

    // Uses Qt's catalogue for locale ("de_DE": qtbase_de.qm; none for English or where Qt
    // ships none) and reinstalls ours above it, so that open windows retranslate.
    void Apply(std::string_view locale);
    // Whether Qt's own catalogue for the language was found.
    bool HasQtCatalogue() const { return qtLoaded_; }

private:
    std::unique_ptr<QTranslator> qt_;
    std::unique_ptr<QtTextTranslator> own_;
    bool qtLoaded_ = false;
};

} // namespace adrelon::ui
