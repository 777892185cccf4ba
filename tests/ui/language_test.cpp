// Language files: the loader and its rules, the English file shipped with the program, and
// switching the language of the running windows.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "app/countdown_texts.h"
#include "app/program.h"
#include "app/program_texts.h"
#include "app/settings_texts.h"
#include "app/vyn_data.h"
#include "app/vyn_main.h"
#include "app/vyn_status.h"
#include "common/datetime.h"
#include "common/files.h"
#include "common/format.h"
#include "common/text_format.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "ui/vyn_form.h"
#include "ui/vyn_lang.h"
#include "ui/wait_overlay.h"

namespace adrelon::uitest {

// A window of the program's kind with the widgets a language file translates.
class TVynTestForm : public adrelon::ui::TVynForm {
    Q_OBJECT

public:
    // Tests TVynLang: loading .kdLang files, rejecting other versions, checking placeholders,
    // choosing a file by locale, reading locale formats, translating window properties, and
    // switching the running program's windows between German and English. LanguageTest installs
    // its own TVynLang as the global instance in SetUp, so each test's Tr calls and form
    // translations read the file that test loaded. File() writes the [Global] header with Version,
    // Language and Locale. TVynTestForm and TVynDerivedForm provide named widgets whose German
    // texts come back under UseBuiltIn, and VisibleTexts gathers whole windows' texts so two
    // languages can be compared key by key.
    TVynTestForm() {
        setWindowTitle("Fenster");
        auto* label = new QLabel("Beschriftung", this);
        // The object name is the middle part of the property key, as in
        // TVynTestForm.Label.Caption.
        label->setObjectName("Label");
        auto* combo = new QComboBox(this);
        combo->setObjectName("Combo");
        combo->addItems({"Null", "Eins", "Zwei"});
        auto* action = new QAction("Aktion", this);
        action->setObjectName("Action");
        action->setToolTip("Hinweis");
        // Called last, once every named child exists.
        TranslateSelf();
    }
};
class TVynDerivedForm : public TVynTestForm {
    Q_OBJECT

public:
    // The derived constructor translates again after the base one, so TVynDerivedForm keys apply
    // on top, as the subclass test checks.
    TVynDerivedForm() { TranslateSelf(); }
};

namespace {

using adrelon::ui::TVynLang;

const std::string kShipped = std::string(ADRELON_SOURCE_DIR) + "/app/languages/";

class LanguageTest : public ::testing::Test {
protected:
    // Tr and the form translation read the installed instance. TearDown clears the pointer before
    // lang_ is destroyed, so no later test reaches a dead object.
    void SetUp() override { TVynLang::SetInstance(&lang_); }
    void TearDown() override { TVynLang::SetInstance(nullptr); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder_.Path() + name;
        // Binary mode writes the "\n" line ends exactly as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string File(const std::string& locale, const std::string& rest, const std::string& version = "1.0") {
        // The version defaults to "1.0", the one accepted. Tests that want a refused file pass
        // another version.
        return "[Global]\nVersion=" + version + "\nLanguage=" + locale + "\nLocale=" + locale + "\n" + rest;
    }

    adrelon::testing::TempFolder folder_;
    TVynLang lang_;
};

TEST_F(LanguageTest, AFileOfAnotherVersionIsRejectedAndChangesNothing) {
    // A good file is loaded first, so the refused load below can be seen to keep its locale and
    // texts.
    lang_.LoadFromFile(Write("Adrelon_en.kdLang", File("en_GB", "[Strings]\nTVynMain.Inactive=Off.\n")));
    try {
        lang_.LoadFromFile(Write("Adrelon_fr.kdLang", File("fr_FR", "[Strings]\nTVynMain.Inactive=Non.\n", "1.1")));
        FAIL() << "a file of version 1.1 was accepted";
    } catch (const adrelon::ui::EVynLangException& error) {
        EXPECT_STREQ(error.what(), "Unknown file version.");
    }
    EXPECT_EQ(lang_.Global().Locale, "en_GB");
    EXPECT_EQ(adrelon::app::Tr(adrelon::app::kInactive), "Off.");
}

TEST_F(LanguageTest, ATranslationIsUsedOnlyWhenItIsThereAndItsPlaceholdersMatch) {
    // Each line breaks one rule except the last. Empty values and mismatched placeholders are
    // refused and fall back to the built-in German, while a bare % that is no placeholder is kept.
    lang_.LoadFromFile(Write("Adrelon_xx.kdLang", File("xx_XX",
                                                       "[Strings]\n"
                                                       "TVynMain.Inactive=\n"                  // empty
                                                       "TVynMain.Initializing=100% bereit\n"   // stray %, none expected
                                                       "TVynMain.MinutesLeft=Noch % Minuten\n" // stray %, %d expected
                                                       "TVynMain.SecondsLeft=%s Sekunden\n"    // wrong placeholder
                                                       "TVynMain.NextUpdate=%s um %s\n"        // one too many
                                                       "TVynMain.OneSecondLeft=%n eine\n"      // one where none is
                                                       "TVynMain.NothingToDo=Nix.\n")));
    using namespace adrelon::app;
    EXPECT_EQ(Tr(kInactive), "Adrelon ist inaktiv.");
    // The % here is followed by a space and counts as no placeholder, so it matches a default that
    // has none.
    EXPECT_EQ(Tr(kInitializing), "100% bereit");
    EXPECT_EQ(Tr(kNothingToDo), "Nix.");
    EXPECT_EQ(Tr(kOneSecondLeft), "Noch 1 Sekunde");
    // The texts built from them never crash and read as the German defaults.
    EXPECT_EQ(CountdownText(300), "Noch 5 Minuten");
    EXPECT_EQ(CountdownText(30), "Noch 30 Sekunden");
    EXPECT_EQ(CountdownText(1), "Noch 1 Sekunde");
    EXPECT_EQ(
        NextRunText(adrelon::common::EncodeDateTime({2026, 12, 31, 10, 0, 0, 0}), 60).rfind("Nächster Abgleich: ", 0),
        0u);
    // An unknown key returns the default unchanged, its %d included.
    EXPECT_EQ(lang_.Translate("Unknown.Key", "Vorgabe %d"), "Vorgabe %d");
}

// The keys the wait overlay's button and the "Sprache"/"Design" submenus are read under; the
// keys earlier files used still work, and the current key wins over the former one.
TEST_F(LanguageTest, CaptionsBuiltInCodeReadTheirKeysAndTheFormerOnes) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<std::string> captions; // cancel button, "Sprache", "Design"
    };
    const Case cases[] = {
        {"no file", nullptr, {"&Abbrechen", "Sprache", "Design"}},
        {"current keys",
         "[Strings]\nTVynData.SimpleThreadCancelCaption=&Stop\n"
         "[ClassProperties]\nTVynMain.dxBSILanguage.Caption=Language\nTVynMain.dxBSITheme.Caption=Look\n",
         {"&Stop", "Language", "Look"}},
        {"former keys",
         "[Strings]\nTVynSimpleThread.Cancel=&Halt\nTVynMain.LanguageMenu=Lingua\nTVynMain.ThemeMenu=Aspetto\n",
         {"&Halt", "Lingua", "Aspetto"}},
        {"both, the current ones win",
         "[Strings]\nTVynSimpleThread.Cancel=&Halt\nTVynData.SimpleThreadCancelCaption=&Stop\n"
         "TVynMain.LanguageMenu=Lingua\nTVynMain.ThemeMenu=Aspetto\n"
         "[ClassProperties]\nTVynMain.dxBSILanguage.Caption=Language\nTVynMain.dxBSITheme.Caption=Look\n",
         {"&Stop", "Language", "Look"}},
        {"empty current keys",
         "[Strings]\nTVynData.SimpleThreadCancelCaption=\nTVynSimpleThread.Cancel=&Halt\n",
         {"&Halt", "Sprache", "Design"}},
    };
    // Each case writes a file under a new name, so every load reads a path not used before.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.file)
            lang_.LoadFromFile(Write("Adrelon_" + std::to_string(++number) + ".kdLang", File("xx_XX", c.file)));
        else
            lang_.UseBuiltIn();
        const std::vector<std::string> shown{adrelon::ui::WaitOverlay::CancelCaption(),
                                             adrelon::app::Tr(adrelon::app::kLanguageMenu),
                                             adrelon::app::Tr(adrelon::app::kThemeMenu)};
        EXPECT_EQ(shown, c.captions);
        // kCancelJob must read the same as the overlay button, whichever key supplied it.
        EXPECT_EQ(adrelon::app::Tr(adrelon::app::kCancelJob), shown.front());
    }
}

TEST_F(LanguageTest, TheWantedLocaleIsTakenFromTheFirstFileInSortedOrderElseGerman) {
    const std::string folder = folder_.Path() + "Languages/";
    adrelon::common::ForceFolder(folder);
    // In sorted order the matching names are aa, bad, de and zz. Both aa and zz carry en_GB, so aa
    // is chosen. Other_en is not among the four counted below.
    Write("Languages/Adrelon_zz.kdLang", File("en_GB", "[Strings]\nTVynMain.Inactive=Zed.\n"));
    Write("Languages/Adrelon_aa.kdLang", File("en_GB", "[Strings]\nTVynMain.Inactive=Ay.\n"));
    Write("Languages/Adrelon_de.kdLang", File("de_DE", "[Strings]\nTVynMain.Inactive=Aus.\n"));
    Write("Languages/Adrelon_bad.kdLang", File("fr_FR", "", "2.0"));
    Write("Languages/Other_en.kdLang", File("en_GB", "[Strings]\nTVynMain.Inactive=Other.\n"));

    EXPECT_TRUE(adrelon::ui::SelectLanguage(folder, adrelon::ui::kLanguageFileMask, "en_GB", lang_));
    EXPECT_EQ(lang_.FileName(), folder + "Adrelon_aa.kdLang");
    // en_GB is already in use, so the call returns false and nothing changes.
    EXPECT_FALSE(adrelon::ui::SelectLanguage(folder, adrelon::ui::kLanguageFileMask, "en_GB", lang_))
        << "the locale is loaded already";
    // The only fr_FR file has version 2.0 and is refused, so German is taken from Adrelon_de.
    EXPECT_TRUE(adrelon::ui::SelectLanguage(folder, adrelon::ui::kLanguageFileMask, "fr_FR", lang_))
        << "a locale without a readable file falls back to German";
    EXPECT_EQ(lang_.Global().Locale, "de_DE");
    EXPECT_EQ(adrelon::app::Tr(adrelon::app::kInactive), "Aus.");

    adrelon::ui::TVynLangEnumerator languages;
    languages.Open(folder, adrelon::ui::kLanguageFileMask);
    ASSERT_EQ(languages.Count(), 4u);
    EXPECT_EQ(languages.Item(0).FileName(), folder + "Adrelon_aa.kdLang");
    // Item 1 is Adrelon_bad, the refused file; it still takes a place in the list, with an empty
    // file name and language.
    EXPECT_EQ(languages.Item(1).FileName(), "") << "the unreadable file keeps an empty entry";
    EXPECT_EQ(languages.Item(1).Global().Language, "");
}

TEST_F(LanguageTest, GermanIsBuiltInWhenNoGermanFileExists) {
    const std::string folder = folder_.Path() + "Languages/";
    adrelon::common::ForceFolder(folder);
    Write("Languages/Adrelon_en.kdLang", File("en_GB", "[Strings]\nTVynMain.Inactive=Off.\n"));
    EXPECT_TRUE(adrelon::ui::SelectLanguage(folder, adrelon::ui::kLanguageFileMask, "en_GB", lang_));
    // With no German file, switching to de_DE loads the built-in texts and leaves FileName empty.
    EXPECT_TRUE(adrelon::ui::SelectLanguage(folder, adrelon::ui::kLanguageFileMask, "de_DE", lang_));
    EXPECT_EQ(lang_.FileName(), "");
    EXPECT_EQ(adrelon::app::Tr(adrelon::app::kInactive), "Adrelon ist inaktiv.");
    // German is already built in, so asking again for de_DE, here from a folder that does not
    // exist, returns false.
    EXPECT_FALSE(adrelon::ui::SelectLanguage(folder_.Path() + "none/", adrelon::ui::kLanguageFileMask, "de_DE", lang_));
}

TEST_F(LanguageTest, LocalesGiveTheFormatsAndKeepTheBuiltInOnesForMissingKeys) {
    lang_.LoadFromFile(
        Write("Adrelon_xx.kdLang", File("xx_XX", "[Locales]\n"
                                                 "DecimalSeparator=\n"
                                                 "DateSeparator=/-\n"
                                                 "ShortDateFormat=yyyy-mm-dd\n"
                                                 "ShortDayNames= So , Mo,,Mi\n"
                                                 "LongMonthNames=" +
                                                     std::string("a,b,c,d,e,f,g,h,i,j,k,l,m,n") + "\n")));
    const adrelon::ui::LocaleFormats f = lang_.Formats();
    // DecimalSeparator is given but empty, so the built-in ',' stays.
    EXPECT_EQ(f.DecimalSeparator, ',') << "an empty character counts as absent";
    EXPECT_EQ(f.DateSeparator, '/') << "the first character";
    EXPECT_EQ(f.ShortDateFormat, "yyyy-mm-dd");
    EXPECT_EQ(f.LongTimeFormat, "hh:nn:ss") << "a missing pattern keeps the built-in one";
    // Names are trimmed around the commas, an empty piece stays empty, and a list with fewer than
    // seven pieces leaves the rest empty.
    EXPECT_EQ(f.ShortDayNames[0], "So");
    EXPECT_EQ(f.ShortDayNames[1], "Mo");
    EXPECT_EQ(f.ShortDayNames[2], "");
    EXPECT_EQ(f.ShortDayNames[3], "Mi");
    EXPECT_EQ(f.ShortDayNames[4], "") << "missing pieces give empty names";
    // Fourteen pieces are given and twelve months are kept, so index 11 is "l".
    EXPECT_EQ(f.LongMonthNames[11], "l") << "pieces beyond 12 are ignored";
    // Apply makes these formats the global ones, so NextRunText now writes the date as yyyy-mm-dd.
    lang_.Apply();
    EXPECT_EQ(adrelon::app::NextRunText(adrelon::common::EncodeDateTime({2026, 12, 31, 10, 0, 0, 0}), 60),
              "Nächster Abgleich: 2026-12-31 10:01:00 Uhr.");
    // Restoring the built-in formats keeps yyyy-mm-dd from reaching later tests.
    lang_.UseBuiltIn();
    lang_.Apply();
}

TEST_F(LanguageTest, WindowTextsFollowTheirKeysAndReturnToTheBuiltInOnes) {
    TVynTestForm form;
    lang_.LoadFromFile(Write("Adrelon_xx.kdLang", File("xx_XX", "[ClassProperties]\n"
                                                                "TVynTestForm.Caption=Window\n"
                                                                "TVynTestForm.Label.Caption=Label\n"
                                                                "TVynTestForm.Combo.Properties.Items[0]=Zero\n"
                                                                "TVynTestForm.Combo.Properties.Items[2]=Two\n"
                                                                "TVynTestForm.Action.Hint=Hint\n")));
    lang_.TranslateForm(form);
    auto* combo = form.findChild<QComboBox*>("Combo");
    EXPECT_EQ(form.windowTitle(), "Window");
    EXPECT_EQ(form.findChild<QLabel*>("Label")->text(), "Label");
    EXPECT_EQ(combo->itemText(0), "Zero");
    EXPECT_EQ(combo->itemText(1), "Eins");
    // Items[2]=Two is in the file, yet Zwei stays, because Items[1], the first index without a
    // key, ends the item translation.
    EXPECT_EQ(combo->itemText(2), "Zwei") << "lines after the first without a translation stay";
    EXPECT_EQ(form.findChild<QAction*>("Action")->toolTip(), "Hint");
    // Hint sets only the tooltip; the action's text has no key and stays German.
    EXPECT_EQ(form.findChild<QAction*>("Action")->text(), "Aktion");

    // UseBuiltIn followed by TranslateForm restores the texts the form was built with.
    lang_.UseBuiltIn();
    lang_.TranslateForm(form);
    EXPECT_EQ(form.windowTitle(), "Fenster");
    EXPECT_EQ(form.findChild<QLabel*>("Label")->text(), "Beschriftung");
    EXPECT_EQ(combo->itemText(0), "Null");
    EXPECT_EQ(form.findChild<QAction*>("Action")->toolTip(), "Hinweis");
}

TEST_F(LanguageTest, AKeyOfTheSubclassWinsOverTheBaseClass) {
    lang_.LoadFromFile(Write("Adrelon_xx.kdLang", File("xx_XX", "[ClassProperties]\n"
                                                                "TVynTestForm.Label.Caption=Base\n"
                                                                "TVynDerivedForm.Label.Caption=Derived\n"
                                                                "TVynTestForm.Caption=Base window\n")));
    TVynDerivedForm form; // translated on creation
    // The subclass key wins for the label, while the window Caption, which only the base class
    // names, still comes from the base key.
    EXPECT_EQ(form.findChild<QLabel*>("Label")->text(), "Derived");
    EXPECT_EQ(form.windowTitle(), "Base window");
}

TEST(ShippedLanguageTest, TheEnglishFileTranslatesEveryTextOfTheProgram) {
    TVynLang lang;
    lang.LoadFromFile(kShipped + "Adrelon_en_GB.kdLang");
    EXPECT_EQ(lang.Global().Locale, "en_GB");
    for (const adrelon::app::TextKey& key : adrelon::app::ProgramTexts()) {
        const std::string english = lang.Translate(key.Key, key.Default);
        // A translation the loader refuses comes back as the German default, so this inequality
        // also catches refused placeholders; the comparison below then checks the text that was
        // kept.
        EXPECT_NE(english, key.Default) << key.Key << " has no usable English text";
        EXPECT_EQ(common::Placeholders(english), common::Placeholders(key.Default)) << key.Key;
    }
    for (const adrelon::app::CaptionKey& key : adrelon::app::ProgramCaptions())
        EXPECT_FALSE(lang.ClassProperty(key.Key).empty()) << key.Key << " has no English caption";
    TVynLang german;
    german.LoadFromFile(kShipped + "Adrelon_de_DE.kdLang");
    EXPECT_EQ(german.Global().Locale, "de_DE");
}

// Every text of the program's windows that a user sees, by widget and property.
std::map<std::string, std::string> VisibleTexts(const std::vector<QWidget*>& windows) {
    std::map<std::string, std::string> texts;
    for (QWidget* window : windows) {
        const std::string name = window->objectName().toStdString();
        // Keys are the window's object name plus a widget name or Caption, so both languages yield
        // the same key set.
        texts[name + ".Caption"] = window->windowTitle().toStdString();
        for (QLabel* label : window->findChildren<QLabel*>())
            texts[name + "." + label->objectName().toStdString()] = label->text().toStdString();
        for (QProgressBar* bar : window->findChildren<QProgressBar*>())
            texts[name + "." + bar->objectName().toStdString()] = bar->format().toStdString();
        for (QAction* action : window->findChildren<QAction*>())
            texts[name + "." + action->objectName().toStdString()] = action->text().toStdString();
    }
    // Empty texts and "Adrelon" read the same in both languages, so they are dropped before the
    // key-by-key inequality below.
    std::erase_if(texts, [](const auto& entry) { return entry.second.empty() || entry.second == "Adrelon"; });
    return texts;
}

TEST(LanguageSwitchTest, SwitchingTheLanguageChangesEveryVisibleText) {
    adrelon::testing::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    adrelon::app::ProgramOptions options;
    options.CatchTermination = false;
    adrelon::app::Program program(options);
    program.Start();
    adrelon::app::TVynData& data = program.Data();
    adrelon::app::TVynMain& main = program.MainForm();
    adrelon::app::TVynStatus& status = program.Popup();

    const std::vector<QWidget*> windows = {&main, &status};
    const auto german = VisibleTexts(windows);
    // At least four texts are needed for the comparison to cover more than the window captions.
    ASSERT_GE(german.size(), 4u);
    EXPECT_EQ(german.at("VynStatus.cxLabelStatus"), "Adrelon ist inaktiv.");

    data.Lang().LoadFromFile(kShipped + "Adrelon_en_GB.kdLang");
    // Apply pushes the new language into the windows that are already open.
    data.Lang().Apply();
    const auto english = VisibleTexts(windows);
    // Both languages must produce the same keys, or at() below would throw for a missing one.
    ASSERT_EQ(english.size(), german.size());
    for (const auto& [key, text] : german) EXPECT_NE(english.at(key), text) << key << " was not translated";
    EXPECT_EQ(english.at("VynStatus.cxLabelStatus"), "Adrelon is inactive.");
    EXPECT_EQ(adrelon::app::NextRunText(adrelon::common::EncodeDateTime({2026, 12, 31, 23, 59, 30, 0}), 60),
              "Next synchronisation: 01/01/2027 00:00:30.");

    data.Lang().UseBuiltIn();
    data.Lang().Apply();
    // Going back to the built-in language must restore every text exactly, not just change it.
    EXPECT_EQ(VisibleTexts(windows), german) << "back to German, every text is German again";
    EXPECT_EQ(adrelon::app::NextRunText(adrelon::common::EncodeDateTime({2026, 12, 31, 23, 59, 30, 0}), 60),
              "Nächster Abgleich: 01.01.2027 00:00:30 Uhr.");
}

TEST(LanguageSwitchTest, AJobThreadFormattingDatesNeverSeesHalfAFormat) {
    TVynLang lang;
    TVynLang::SetInstance(&lang);
    const adrelon::common::TDateTime when = adrelon::common::EncodeDateTime({2026, 12, 31, 10, 0, 0, 0});
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::thread job([&] {
        while (!stop) {
            const std::string text = adrelon::common::FormatLocalDateTime(when, true);
            // The worker formats the same moment over and over. Any result other than the complete
            // German or the complete English form means it read a date format while the main
            // thread was halfway through swapping it.
            if (text != "31.12.2026 10:00:00" && text != "31/12/2026 10:00:00") ++odd;
            (void)lang.Translate("TVynMain.NextUpdate", "Nächster Abgleich: %s Uhr.");
        }
    });
    // There are 200 alternating switches, each followed by Apply, so the format the worker reads
    // keeps changing under it.
    for (int i = 0; i < 200; ++i) {
        if (i % 2 == 0) {
            lang.LoadFromFile(kShipped + "Adrelon_en_GB.kdLang");
        } else {
            lang.UseBuiltIn();
        }
        lang.Apply();
    }
    stop = true;
    job.join();
    // Going back to the built-in German and removing the instance leaves the global state as the
    // other tests expect it.
    lang.UseBuiltIn();
    lang.Apply();
    TVynLang::SetInstance(nullptr);
    EXPECT_EQ(odd, 0);
}

} // namespace
} // namespace adrelon::uitest

#include "language_test.moc"
