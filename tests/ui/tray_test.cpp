// The tray menu (entries, enabling rules, the language and skin menus), the status popup's
// fading and pages, and Qt's own texts in the chosen language.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/app_icons.h"
#include "app/tray_menu.h"
#include "app/vyn_data.h"
#include "app/vyn_status.h"
#include "common/vyn_inifile.h"
#include "tests/support/temp_folder.h"
#include "ui/skin.h"
#include "ui/vyn_lang.h"

namespace adrelon::uitest {
namespace {

using adrelon::app::TrayPopupMenu;
using adrelon::app::TVynStatus;

// Drives the tray popup menu through a TrayMenuContext whose callbacks read and count into fixture
// fields, so each test sets the window and synchronisation state and then sees which handlers ran.
// The language and skin menus are built from the shipped languages folder and from a temporary
// skins folder holding two copied skins. Each choice is checked both in the live objects and in
// the settings file, read back through the ini reader. Further tests step the status popup's fader
// and message timer by hand, check Qt's key names and button captions before and after loading the
// English language file, and render every application icon at several sizes.
const std::string kShippedLanguages = std::string(ADRELON_SOURCE_DIR) + "/app/languages/";
// Languages are read straight from the source tree, whereas the skins are copied out of this
// folder in SetUp so that the skins folder holds exactly two files.
const std::string kShippedSkins = std::string(ADRELON_SOURCE_DIR) + "/app/skins/";

// Separators become "-" so that an expected list shows the menu's layout in one value; a submenu
// appears under its menu action's text, which is its title.
QStringList Captions(const QMenu& menu) {
    QStringList captions;
    for (QAction* action : menu.actions()) captions << (action->isSeparator() ? QString("-") : action->text());
    return captions;
}

class TrayMenuTest : public ::testing::Test {
protected:
    // The data, the owner and the copied skins must exist before Create, because the context hands
    // the menu raw pointers to data_ and owner_ and names the skins folder.
    void SetUp() override {
        data_ = std::make_unique<adrelon::app::TVynData>();
        owner_ = std::make_unique<QWidget>();
        // With only these two skins present, the theme menu's list is fixed, and the copy order
        // differs from the order the menu shows.
        std::filesystem::create_directories(folder_.Path() + "Skins");
        for (const char* name : {"KALMIRODE.skinres", "Dunkel.skinres"})
            std::filesystem::copy_file(kShippedSkins + name, folder_.Path() + "Skins/" + name);
        Create();
    }
    // The menu goes first because it refers through raw pointers to the owner's actions and to
    // data_; resetting them the other way round would leave it pointing at freed objects.
    void TearDown() override {
        menu_.reset();
        owner_.reset();
        data_.reset();
    }
    // Each callback reads or bumps a fixture field, so a test changes settingsVisible_ and active_
    // and then counts clicks and collected errors instead of opening windows or dialogs.
    void Create() {
        adrelon::app::TrayMenuContext context;
        context.Data = data_.get();
        context.Owner = owner_.get();
        // The settings file lives in the temporary folder, so stored choices stay within the test.
        context.SettingsFileName = [this] { return SettingsFile(); };
        context.SettingsVisible = [this] { return settingsVisible_; };
        context.SyncActive = [this] { return active_; };
        context.OnActive = [this] { ++activeClicks_; };
        context.OnSettings = [this] { ++settingsClicks_; };
        context.OnExit = [this] { ++exitClicks_; };
        context.OnError = [this](const std::string& message) { errors_.push_back(message); };
        context.LanguagesFolder = kShippedLanguages;
        context.SkinsFolder = folder_.Path() + "Skins/";
        menu_ = std::make_unique<TrayPopupMenu>(std::move(context));
    }
    std::string SettingsFile() const { return folder_.Path() + "Adrelon.ini"; }
    std::string Stored(const char* section, const char* key) const {
        return adrelon::common::TVynIniFile(SettingsFile()).ReadString(section, key, "<none>");
    }
    // Returns the first action whose caption matches exactly, or null; callers that dereference
    // the result at once rely on the caption being there.
    QAction* Entry(QMenu& menu, const QString& caption) {
        for (QAction* action : menu.actions())
            if (action->text() == caption) return action;
        return nullptr;
    }

    adrelon::testing::TempFolder folder_;
    std::unique_ptr<adrelon::app::TVynData> data_;
    std::unique_ptr<QWidget> owner_;
    std::unique_ptr<TrayPopupMenu> menu_;
    bool settingsVisible_ = false;
    bool active_ = false;
    int activeClicks_ = 0, settingsClicks_ = 0, exitClicks_ = 0;
    std::vector<std::string> errors_;
};

TEST_F(TrayMenuTest, HoldsItsEntriesInOrderWithTheirImages) {
    EXPECT_EQ(Captions(menu_->Menu()),
              (QStringList{"Aktiv", "-", "Einstellungen", "-", "Sprache", "Design", "-", "Info", "-", "Beenden"}));
    EXPECT_TRUE(menu_->dxBBActive->isCheckable());
    // Every entry but the separators must carry an icon; the caption is streamed into the failure
    // so it names the entry.
    for (QAction* action : menu_->Menu().actions()) {
        if (!action->isSeparator()) EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
    // The actions are the main form's, so its language keys name them.
    EXPECT_EQ(menu_->dxBBSettings->parent(), owner_.get());
    EXPECT_EQ(menu_->dxBBExit->objectName(), "dxBBExit");
}

TEST_F(TrayMenuTest, EnablingFollowsTheWindowAndTheSynchronisation) {
    struct Case {
        bool settingsVisible, active;
        bool activeEnabled, settingsEnabled, exitEnabled;
    };
    // Each row gives the window's visibility and the synchronisation state, then the expected
    // enabling of Aktiv, Einstellungen and Beenden. For example, row two (window closed, active)
    // expects Einstellungen disabled while the other two stay enabled.
    const Case cases[] = {
        {false, false, true, true, true},  // inactive in the tray
        {false, true, true, false, true},  // active: settings only while inactive
        {true, false, false, true, false}, // settings window open: neither Aktiv nor Beenden
        {true, true, false, false, false}, // (a window left open while active elsewhere)
    };
    for (const Case& c : cases) {
        settingsVisible_ = c.settingsVisible;
        active_ = c.active;
        // A direct invocation runs the enabling rules synchronously, without showing a window or
        // needing an event loop.
        QMetaObject::invokeMethod(&menu_->Menu(), "aboutToShow", Qt::DirectConnection); // the menu opens
        SCOPED_TRACE(::testing::Message() << "window " << c.settingsVisible << ", active " << c.active);
        EXPECT_EQ(menu_->dxBBActive->isEnabled(), c.activeEnabled);
        EXPECT_EQ(menu_->dxBBSettings->isEnabled(), c.settingsEnabled);
        EXPECT_EQ(menu_->dxBBExit->isEnabled(), c.exitEnabled);
        // The language and design submenus stay enabled in every row.
        EXPECT_TRUE(menu_->dxBSILanguage->menuAction()->isEnabled());
        EXPECT_TRUE(menu_->dxBSITheme->menuAction()->isEnabled());
    }
    // The loop leaves the last row in place (window open and active), where all three entries are
    // disabled, so triggering them must reach none of the callbacks.
    const auto clickAll = [this] {
        menu_->dxBBSettings->trigger();
        menu_->dxBBExit->trigger();
        menu_->dxBBActive->trigger();
    };
    clickAll();
    EXPECT_EQ(settingsClicks_ + exitClicks_ + activeClicks_, 0) << "disabled entries do nothing";
    // Re-opening with both flags false enables all three entries, so each trigger below counts
    // exactly once.
    settingsVisible_ = active_ = false;
    QMetaObject::invokeMethod(&menu_->Menu(), "aboutToShow", Qt::DirectConnection);
    clickAll();
    EXPECT_EQ(settingsClicks_, 1);
    EXPECT_EQ(exitClicks_, 1);
    EXPECT_EQ(activeClicks_, 1);
}

TEST_F(TrayMenuTest, TheLanguageMenuListsTheFilesAndSwitchesAndStoresTheLanguage) {
    // The menu is built on demand from the shipped folder; German is ticked before any choice has
    // been made.
    menu_->BuildLanguageMenu();
    EXPECT_EQ(Captions(*menu_->dxBSILanguage), (QStringList{"Deutsch", "English"}));
    EXPECT_TRUE(Entry(*menu_->dxBSILanguage, "Deutsch")->isChecked()) << "German is built in";

    // Choosing English applies at once: the locale and the submenu titles change, and the locale
    // is written to the Global section.
    Entry(*menu_->dxBSILanguage, "English")->trigger();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(data_->Lang().Global().Locale, "en_GB");
    EXPECT_EQ(Stored("Global", "LanguageLocale"), "en_GB");
    EXPECT_EQ(menu_->dxBSILanguage->title(), "Language");
    EXPECT_EQ(menu_->dxBSITheme->title(), "Appearance");
    // After rebuilding, the tick has moved, so it is set from the current locale at build time and
    // not carried over from the click.
    menu_->BuildLanguageMenu();
    EXPECT_TRUE(Entry(*menu_->dxBSILanguage, "English")->isChecked());
    EXPECT_FALSE(Entry(*menu_->dxBSILanguage, "Deutsch")->isChecked());
    // The theme menu built after the switch shows its no-theme entry in English too.
    menu_->BuildThemeMenu();
    EXPECT_EQ(menu_->dxBSITheme->actions().front()->text(), "No theme");
}

TEST_F(TrayMenuTest, TheSkinMenuListsEachSkinAndStoresTheChoice) {
    menu_->BuildThemeMenu();
    // The no-theme entry and a separator come first, then the skins in name order, "Dunkel" before
    // "KALMIRODE", although they were copied the other way round.
    EXPECT_EQ(Captions(*menu_->dxBSITheme), (QStringList{"Kein Theme", "-", "Dunkel", "KALMIRODE"}));
    QAction* dark = Entry(*menu_->dxBSITheme, "Dunkel");
    ASSERT_NE(dark, nullptr);
    // The action's data holds the bare file name, and ThemeItemClick reads the file name from
    // there, as the next test's action shows.
    EXPECT_EQ(dark->data().toString(), "Dunkel.skinres") << "the description is the bare file name";
    dark->trigger();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(data_->Skins().SkinName(), "Dunkel");
    // Applying a skin changes the application palette, so the window colour checked here is the
    // one the test expects from the dark skin.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#2B2E33"));
    EXPECT_EQ(Stored("Skin", "FileName"), "Dunkel.skinres");
    EXPECT_EQ(Stored("Skin", "Name"), "Dunkel");
    menu_->BuildThemeMenu();
    EXPECT_TRUE(Entry(*menu_->dxBSITheme, "Dunkel")->isChecked());

    Entry(*menu_->dxBSITheme, "Kein Theme")->trigger();
    EXPECT_FALSE(data_->Skins().SkinsOn());
    EXPECT_EQ(Stored("Skin", "FileName"), "");
    EXPECT_EQ(Stored("Skin", "Name"), "Kein Theme");
}

TEST_F(TrayMenuTest, SkinFileNamesWithFolderPartsAreRefused) {
    // A skin file outside the skins folder that a path could reach.
    std::filesystem::create_directories(folder_.Path() + "Elsewhere");
    std::ofstream(folder_.Path() + "Elsewhere/Evil.skinres") << "[Evil]\nWindow=#FF0000\n";
    const std::string skins = folder_.Path() + "Skins/";
    // The names climb out with "..", are absolute, use backslashes as separators, or are only a
    // dot name; the plain shipped name checked after the loop is accepted.
    const std::vector<std::string> names = {"../Elsewhere/Evil.skinres", folder_.Path() + "Elsewhere/Evil.skinres",
                                            "..\\Elsewhere\\Evil.skinres", "..", "."};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(adrelon::ui::IsBareSkinFileName(name));
        // From the menu: refused, nothing applied, nothing stored.
        errors_.clear();
        // ThemeItemClick takes the file name from the action's data, so an action made here with
        // such a name reaches the same check as a menu click. errors_ is cleared beforehand so
        // that the count of one belongs to this name.
        QAction forged(QString::fromStdString("Evil"));
        forged.setData(QString::fromStdString(name));
        menu_->ThemeItemClick(&forged);
        // Exactly one error for each refused name, and the settings keep no Skin Name at all.
        EXPECT_EQ(errors_.size(), 1u);
        EXPECT_NE(data_->Skins().SkinName(), "Evil");
        EXPECT_EQ(Stored("Skin", "Name"), "<none>");
        // From the settings file: treated as a vanished file, the default skin instead.
        data_->Skins().ApplySkin(skins, name, "Evil");
        EXPECT_EQ(data_->Skins().SkinFileName(), "KALMIRODE.skinres");
        // Whatever happens, the window colour set by the outside file never reaches the palette.
        EXPECT_NE(QApplication::palette().color(QPalette::Window), QColor("#FF0000"));
    }
    EXPECT_TRUE(adrelon::ui::IsBareSkinFileName("Dunkel.skinres"));
}

TEST(SkinsFolderTest, TheSearchStaysInsideTheInstallation) {
    adrelon::testing::TempFolder folder;
    namespace fs = std::filesystem;
    // From bin the Skins folder is too far up to be taken, so the result is bin's own Skins
    // subfolder even though it does not exist; from a/b/c it is found two levels up.
    fs::create_directories(folder.Path() + "a/b/c/d/bin");
    fs::create_directories(folder.Path() + "a/Skins");
    // Three folders above "bin": outside the installation, not taken.
    EXPECT_EQ(adrelon::ui::SkinsFolder(folder.Path() + "a/b/c/d/bin/"), folder.Path() + "a/b/c/d/bin/Skins/");
    EXPECT_EQ(adrelon::ui::SkinsFolder(folder.Path() + "a/b/c/"), folder.Path() + "a/Skins/") << "two above";
    // For /usr/bin/ the upward search is not used either, and the answer is again the given
    // folder's Skins subfolder.
    EXPECT_EQ(adrelon::ui::SkinsFolder("/usr/bin/"), "/usr/bin/Skins/") << "never the shared top folders";
}

// ----- status popup -------------------------------------------------------------------------

// Steps the fader until it stops; the number of steps.
int FadeToEnd(TVynStatus& status) {
    // Calling the timer slot by hand counts the steps without any real time passing; the cap of
    // 100 keeps a fader that never stops from hanging the test.
    int steps = 0;
    while (status.Fader().isActive() && steps < 100) {
        status.FaderTimer();
        ++steps;
    }
    return steps;
}

TEST(StatusPopupFadeTest, FadesInAfterTheHintDelayAndOutAgainInThirteenSteps) {
    TVynStatus status;
    // FadeIn only arms the timer with the tooltip wake-up delay, so the popup stays hidden until
    // the first tick.
    status.FadeIn();
    EXPECT_FALSE(status.isVisible()) << "a quick pass shows nothing";
    EXPECT_EQ(status.Fader().interval(), status.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
    EXPECT_EQ(status.FadeState(), TVynStatus::Fade::In);
    // The first tick shows the popup at opacity 20 and switches the timer to the short fade
    // interval; twelve more ticks then reach 255.
    status.FaderTimer();
    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(status.Opacity(), 20);
    EXPECT_EQ(status.Fader().interval(), TVynStatus::kFaderMs);
    EXPECT_EQ(FadeToEnd(status), 12);
    EXPECT_EQ(status.Opacity(), 255);
    EXPECT_EQ(status.FadeState(), TVynStatus::Fade::None);

    status.FadeIn();
    EXPECT_FALSE(status.Fader().isActive()) << "fully shown: no second fade";
    // Fading out takes thirteen ticks from 255 down to 0 and hides the popup at the end. That is
    // one more than fading in, because the first fade-in tick already starts at 20.
    status.FadeOut();
    EXPECT_EQ(FadeToEnd(status), 13);
    EXPECT_FALSE(status.isVisible());
    EXPECT_EQ(status.Opacity(), 0);

    status.FadeOut();
    EXPECT_FALSE(status.Fader().isActive()) << "nothing to fade out";
}

TEST(StatusPopupFadeTest, AMessageShowsForFiveSecondsThenTheStatusPageComesBack) {
    TVynStatus status;
    // ShowMessage switches to the message page, starts the five-second timer and fades in; the
    // markup and the ampersand must come back unchanged.
    status.ShowMessage("Es ist ein Fehler aufgetreten: <b>Kaputt</b> & weg");
    EXPECT_TRUE(status.MessagePageShown());
    EXPECT_TRUE(status.MessageTime().isActive());
    EXPECT_EQ(status.MessageTime().interval(), 5000);
    FadeToEnd(status);
    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(status.MessageText(), "Es ist ein Fehler aufgetreten: <b>Kaputt</b> & weg") << "plain text";

    // When the message time runs out, the popup fades out and drops back to the status page.
    status.MessageTimeTimer(); // five seconds later
    FadeToEnd(status);
    EXPECT_FALSE(status.isVisible());
    EXPECT_FALSE(status.MessagePageShown()) << "the next showing is the status, not the old message";

    // A click fades a message out too; the toggle of the tray icon shows the status again.
    status.ShowMessage("Noch ein Fehler");
    FadeToEnd(status);
    // The first Toggle fades out the shown message; the second fades in again, and on the status
    // page.
    status.Toggle();
    FadeToEnd(status);
    EXPECT_FALSE(status.isVisible());
    status.Toggle();
    FadeToEnd(status);
    EXPECT_TRUE(status.isVisible());
    EXPECT_FALSE(status.MessagePageShown());
}

TEST(StatusPopupFadeTest, TheEmptyProgressBarIsHiddenUntilThereIsProgress) {
    TVynStatus status;
    EXPECT_EQ(status.StatusText(), "Adrelon ist inaktiv.");
    EXPECT_FALSE(status.ProgressBarShown()) << "inactive: nothing to show";
    EXPECT_EQ(status.LastRunText(), "Seit dem Start noch kein Abgleich.");
    // A maximum and a text are enough to show the bar; a new state hides it again, and a position
    // brings it back.
    status.SetProgressMax(300);
    status.SetProgressText("Noch 5 Minuten");
    EXPECT_TRUE(status.ProgressBarShown());
    EXPECT_EQ(status.ProgressText(), "Noch 5 Minuten");
    status.ShowState("Adrelon ist inaktiv.");
    EXPECT_FALSE(status.ProgressBarShown());
    status.SetProgressPosition(3);
    EXPECT_TRUE(status.ProgressBarShown());
}

// ----- Qt's own texts -----------------------------------------------------------------------

class QtTextsTest : public ::testing::Test {
protected:
    // The tests below expect Qt's texts in German before any language is loaded, straight after
    // TVynData is constructed.
    void SetUp() override { data_ = std::make_unique<adrelon::app::TVynData>(); }
    void TearDown() override { data_.reset(); }
    // NativeText asks Qt for translated key names, which go through the QShortcut context;
    // PortableText would stay English.
    static QString Keys(QKeySequence sequence) { return sequence.toString(QKeySequence::NativeText); }
    // A box with a single standard button takes its caption from Qt's platform theme, which
    // reaches the translator under the QPlatformTheme context.
    static QString ButtonText(QDialogButtonBox::StandardButton which) {
        QDialogButtonBox box(which);
        return box.button(which)->text();
    }
    std::unique_ptr<adrelon::app::TVynData> data_;
};

TEST_F(QtTextsTest, KeyNamesAndStandardButtonsFollowTheLanguage) {
    struct Case {
        QKeySequence keys;
        const char* german;
        const char* english;
    };
    const Case cases[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_S), "Strg+S", "Ctrl+S"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Tab), "Umsch+Tab", "Shift+Tab"},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), "Alt+Rück", "Alt+Backspace"},
        {QKeySequence(Qt::Key_Return), "Eingabe", "Enter"},
        {QKeySequence(Qt::Key_Escape), "Esc", "Esc"},
        {QKeySequence(Qt::Key_Space), "Leertaste", "Space"},
        {QKeySequence(Qt::Key_PageUp), "Bild Auf", "PgUp"},
        {QKeySequence(Qt::Key_PageDown), "Bild Ab", "PgDown"},
        {QKeySequence(Qt::Key_Home), "Pos 1", "Home"},
        {QKeySequence(Qt::Key_End), "Ende", "End"},
        {QKeySequence(Qt::Key_Left), "Links", "Left"},
        {QKeySequence(Qt::Key_Up), "Nach oben", "Up"},
        {QKeySequence(Qt::Key_Right), "Rechts", "Right"},
        {QKeySequence(Qt::Key_Down), "Nach unten", "Down"},
        {QKeySequence(Qt::Key_Insert), "Einfg", "Ins"},
        {QKeySequence(Qt::CTRL | Qt::Key_Delete), "Strg+Entf", "Ctrl+Del"},
        {QKeySequence(Qt::Key_F5), "F5", "F5"},
    };
    // Before any language file is loaded, every key name is the built-in German; Esc and F5 read
    // the same in both languages.
    for (const Case& c : cases) EXPECT_EQ(Keys(c.keys), QString::fromUtf8(c.german));
    EXPECT_EQ(ButtonText(QDialogButtonBox::Ok), "&OK");
    EXPECT_EQ(ButtonText(QDialogButtonBox::Cancel), "A&bbrechen");
    EXPECT_EQ(ButtonText(QDialogButtonBox::Yes), "&Ja");
    EXPECT_EQ(ButtonText(QDialogButtonBox::No), "&Nein");

    // Loading and applying the English file switches the same lookups to English at once.
    data_->Lang().LoadFromFile(kShippedLanguages + "Adrelon_en_GB.kdLang");
    data_->Lang().Apply();
    for (const Case& c : cases) EXPECT_EQ(Keys(c.keys), QString::fromUtf8(c.english));
    EXPECT_EQ(ButtonText(QDialogButtonBox::Cancel), "&Cancel");
    EXPECT_EQ(ButtonText(QDialogButtonBox::Yes), "&Yes");
}

TEST_F(QtTextsTest, TheEditFieldsContextMenuIsGermanWithQtsCatalogue) {
    // The test is skipped rather than failed without Qt's German catalogue, because the edit
    // field's menu captions come from that catalogue and not from the language file.
    if (!data_->QtTexts().HasQtCatalogue()) GTEST_SKIP() << "Qt's German catalogue (qt6-translations-l10n) is missing";
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    const QString captions = Captions(*menu).join("|");
    // Each caption carries its shortcut after a tab, so the key name inside it is translated too.
    EXPECT_TRUE(captions.contains("&Rückgängig\tStrg+Z")) << captions.toStdString();
    EXPECT_TRUE(captions.contains("Einf&ügen\tStrg+V")) << captions.toStdString();

    data_->Lang().LoadFromFile(kShippedLanguages + "Adrelon_en_GB.kdLang");
    data_->Lang().Apply();
    std::unique_ptr<QMenu> englishMenu(edit.createStandardContextMenu());
    const QString english = Captions(*englishMenu).join("|");
    EXPECT_TRUE(english.contains("&Undo\tCtrl+Z")) << english.toStdString();
}

TEST(AppIconsTest, EveryImageRendersAtEverySize) {
    // The values from 0 up to Program are treated as the whole list of images.
    for (int image = 0; image <= static_cast<int>(adrelon::app::AppImage::Program); ++image) {
        const QIcon icon = adrelon::app::AppIcon(static_cast<adrelon::app::AppImage>(image));
        for (int size : {16, 22, 24, 32, 64}) {
            const QImage picture = icon.pixmap(QSize(size, size)).toImage();
            ASSERT_EQ(picture.width(), size) << image;
            // Something is drawn, and not everything: the corners stay transparent.
            int drawn = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) drawn += qAlpha(picture.pixel(x, y)) > 0 ? 1 : 0;
            // More than a fifth of the pixels must be drawn (at 16 pixels, more than 51 of 256),
            // while the top-left corner stays fully transparent.
            EXPECT_GT(drawn, size * size / 5) << image << " at " << size;
            EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << image << " at " << size;
        }
    }
    // The animation frames differ from each other and from the inactive icon.
    const QImage first = adrelon::app::TrayFrameIcon(1, 38).pixmap(QSize(32, 32)).toImage();
    const QImage later = adrelon::app::TrayFrameIcon(10, 38).pixmap(QSize(32, 32)).toImage();
    const QImage inactive = adrelon::app::TrayFrameIcon(0, 38).pixmap(QSize(32, 32)).toImage();
    EXPECT_NE(first, later);
    EXPECT_NE(first, inactive);
    // A frame is drawn once per size and handed out alike; each size is its own picture.
    const QIcon frame = adrelon::app::TrayFrameIcon(10, 38);
    EXPECT_EQ(frame.pixmap(QSize(32, 32)).toImage(), later);
    // Two requests at the same size give the same cache key, so each size is drawn once and then
    // shared.
    EXPECT_EQ(frame.pixmap(QSize(32, 32)).cacheKey(), frame.pixmap(QSize(32, 32)).cacheKey());
    // A 16-pixel request in between does not replace the 32-pixel picture, as the next check
    // shows.
    EXPECT_EQ(frame.pixmap(QSize(16, 16)).size(), QSize(16, 16));
    EXPECT_EQ(frame.pixmap(QSize(32, 32)).toImage(), later);
    EXPECT_TRUE(adrelon::app::ImageList16(3).isNull());
    EXPECT_FALSE(adrelon::app::ImageList16(14).isNull());
}

} // namespace
} // namespace adrelon::uitest
