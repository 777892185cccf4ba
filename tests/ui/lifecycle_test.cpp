// Start-up and tear-down of the program inside one process: the data module's private
// temporary folder, automatic activation, quitting during a run, sleep and resume through a
// fake logind on a private D-Bus, the window without a tray, and the dialog for unexpected
// errors.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <functional>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>

#include "app/program.h"
#include "app/sleep_watcher.h"
#include "app/sync_controller.h"
#include "app/tray_menu.h"
#include "app/vyn_data.h"
#include "app/vyn_main.h"
#include "app/vyn_status.h"
#include "common/files.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/fake_logind.h"
#include "tests/ui/program_fixture.h"
#include "tests/ui/user_environment.h"
#include "ui/error_dialog.h"
#include "ui/vyn_lang.h"

namespace adrelon::uitest {
namespace {

namespace fs = std::filesystem;

// Exercises the program's start-up and tear-down inside one process under gtest and Qt: the data
// module's temporary and working folders, the whole program against a groupware port nobody
// listens on, the status popup's fading and placement, and the unexpected-error dialog.
// ProgramTest writes its settings first; StartProgram then builds the program, and resetting
// program_ runs the tear-down that later checks inspect. Timers the test can step are not waited
// for: the countdown advances through Tick and the popup's fade through FaderTimer, bounded at 100
// steps. Sleep and resume come as PrepareForSleep signals from FakeLogind on its own bus, handed
// to the program through ProgramOptions.SleepBus.
TEST(DataModuleTest, TheTemporaryFolderIsPrivateAndGoesWithoutFollowingLinks) {
    UserEnvironment environment;
    // A folder with a file in it, linked to from inside the temporary folder; it must survive the
    // removal.
    const std::string outside = environment.Path() + "outside/";
    fs::create_directories(outside);
    std::ofstream(outside + "keep.txt") << "kept";
    // Declared outside the block so the path can still be checked after the data module is
    // destroyed.
    std::string temp;
    {
        // The inner block bounds the data module's lifetime; the checks after it expect its
        // destruction to remove the folder and unregister the language.
        adrelon::app::TVynData data;
        temp = data.TempFolder();
        ASSERT_FALSE(temp.empty());
        // rfind with position 0 matches only at the start, so this checks that the folder lies
        // under the environment's tmp/ folder.
        EXPECT_EQ(temp.rfind(environment.Path() + "tmp/", 0), 0u) << temp;
        struct stat info {};
        ASSERT_EQ(::stat(temp.c_str(), &info), 0);
        // Only the permission bits are compared: read, write and search for the owner, nothing for
        // group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(adrelon::ui::TVynLang::Instance(), &data.Lang());
        // A link, a file and nested folders, so the removal has to recurse and must delete the
        // link itself instead of descending into outside/.
        fs::create_directory_symlink(outside, temp + "link");
        std::ofstream(temp + "transfer.bin") << "data";
        fs::create_directories(temp + "sub/deeper");
    }
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::exists(outside + "keep.txt")) << "the link was removed, not followed";
    // Destruction unregisters the language, so no instance pointer stays behind.
    EXPECT_EQ(adrelon::ui::TVynLang::Instance(), nullptr);
}

// The program finds its language and skin files by absolute path and leaves the folder it was
// started in as it is (a core file or a relative path the user typed stays where expected).
TEST(DataModuleTest, TheWorkingFolderStaysAndResourcesAreFoundByAbsolutePath) {
    UserEnvironment environment;
    // Saved so the process-wide working folder can be restored for the tests that follow.
    const fs::path before = fs::current_path();
    fs::current_path(environment.Path());
    // Read back instead of using environment.Path(), since the system may report the same folder
    // spelled differently.
    const fs::path started = fs::current_path();
    {
        adrelon::app::TVynData data;
        // Constructing the data module must not change the working folder.
        EXPECT_EQ(fs::current_path(), started);
        EXPECT_TRUE(fs::path(data.ProgramFolder()).is_absolute()) << data.ProgramFolder();
        EXPECT_TRUE(fs::path(adrelon::ui::LanguagesFolder(data.ProgramFolder())).is_absolute());
        EXPECT_TRUE(fs::path(adrelon::ui::SkinsFolder(data.ProgramFolder())).is_absolute());
    }
    // Nor may its destruction.
    EXPECT_EQ(fs::current_path(), started);
    fs::current_path(before);
}

// Work spaces 0 to 4 map to images 5 to 9, each the work space plus 5; anything else, such as 5 or
// -1, gives -1.
TEST(DataModuleTest, WorkSpacesMapToTheirImages) {
    const std::pair<int, int> cases[] = {{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, -1}, {-1, -1}};
    for (const auto& [workSpace, image] : cases)
        EXPECT_EQ(adrelon::app::TVynData::WorkSpaceImage(workSpace), image) << workSpace;
}

// The program with a groupware server nobody listens on, so that a run fails at once.
class ProgramTest : public ProgramFixture {
protected:
    // Hides the fixture's WriteSettings with one that takes only the activation flag; the other
    // fields are fixed so that a run fails quickly.
    void WriteSettings(bool autoActivate) {
        adrelon::sync::AdrelonSettings settings;
        settings.Global.AutoActivate = autoActivate;
        // The resume test expects a full countdown of 60 seconds from this value.
        settings.Global.Interval = 1;
        settings.Connection.Host = "127.0.0.1";
        // A free port with nothing listening, so each connection attempt is refused at once.
        settings.Connection.Port = adrelon::testing::FreePort();
        settings.Connection.UseEncryption = false;
        settings.Database.Host = "127.0.0.1";
        ProgramFixture::WriteSettings(settings);
    }
};

TEST_F(ProgramTest, StartsHiddenWithAFreshInstanceId) {
    WriteSettings(false);
    StartProgram();
    adrelon::app::TVynMain& main = program_->MainForm();
    EXPECT_FALSE(main.isVisible());
    // 32 characters, none outside 0-9 and A-F: uppercase hexadecimal.
    EXPECT_EQ(main.InstanceId().size(), 32u);
    EXPECT_EQ(main.InstanceId().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(program_->Data().Skins().SkinFileName(), "") << "no skin file beside the tests: the native look";
    EXPECT_FALSE(main.Closing());
}

TEST_F(ProgramTest, AutoActivateRunsAtOnceAndOtherwiseNothingRuns) {
    // Each pass starts its own program and resets it at the end, so RunsStarted counts from zero
    // on both passes.
    for (const bool autoActivate : {false, true}) {
        SCOPED_TRACE(autoActivate ? "AutoActivate on" : "AutoActivate off");
        WriteSettings(autoActivate);
        StartProgram();
        EXPECT_EQ(program_->MainForm().dxBBActive->isChecked(), autoActivate);
        EXPECT_EQ(Controller().RunsStarted(), autoActivate ? 1 : 0);
        // Must succeed in both passes before the program is torn down.
        ASSERT_TRUE(UntilRunEnded());
        if (!autoActivate) {
            EXPECT_FALSE(Controller().CountdownTimer().isActive());
            // A manual tick while inactive must not start a run.
            Controller().Tick();
            EXPECT_EQ(Controller().RunsStarted(), 0);
        }
        program_.reset();
    }
}

TEST_F(ProgramTest, QuitDuringARunStopsItThenFinishesAndStoresThePlacement) {
    WriteSettings(true);
    StartProgram();
    // With AutoActivate on, the first run has started by the time StartProgram returns.
    ASSERT_TRUE(Controller().RunInProgress());
    // Connected before Quit, so the finished signal cannot be missed.
    QSignalSpy finished(program_.get(), &adrelon::app::Program::finished);
    // Quit marks the main form as closing at once, but the program finishes only after the run
    // stops, which the wait below covers.
    program_->Quit();
    EXPECT_TRUE(program_->MainForm().Closing());
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; })) << "the run stopped and the program finished";
    EXPECT_FALSE(Controller().RunInProgress());
    // Read before the reset, since Data() goes with the program.
    const std::string temp = program_->Data().TempFolder();
    program_.reset(); // the tear-down: placement saved, temporary folder removed
    EXPECT_TRUE(fs::exists(adrelon::common::IniFileName("Orvaleth")));
    EXPECT_FALSE(temp.empty());
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(ProgramTest, ANewLanguageRedrawsTheNextRunLineInItsOwnDateFormat) {
    WriteSettings(true);
    StartProgram();
    // The popup shows when the next run is due only once the controller counts down.
    ASSERT_TRUE(
        WaitUntil([&] { return Controller().CurrentState() == adrelon::app::SyncController::State::CountingDown; }));
    const adrelon::app::TVynStatus& popup = program_->Popup();
    // German by default: day.month.four-digit year, a time, then Uhr.
    EXPECT_TRUE(std::regex_match(popup.StatusText(), std::regex(R"(Nächster Abgleich: \d\d\.\d\d\.\d{4} .+ Uhr\.)")))
        << popup.StatusText();
    adrelon::ui::TVynLang& lang = program_->Data().Lang();
    // The English language file is loaded from the source tree named by the ADRELON_SOURCE_DIR
    // macro.
    lang.LoadFromFile(std::string(ADRELON_SOURCE_DIR) + "/app/languages/Adrelon_en_GB.kdLang");
    // After Apply the popup's line is drawn again at once, without waiting for a tick, now with
    // slashes between day, month and year.
    lang.Apply();
    EXPECT_TRUE(std::regex_match(popup.StatusText(), std::regex(R"(Next synchronisation: \d\d/\d\d/\d{4} .+)")))
        << "the line is drawn again with the new formats: " << popup.StatusText();
}

TEST_F(ProgramTest, TheMenuFollowsTheStateWithoutBeingOpened) {
    WriteSettings(false);
    StartProgram();
    // The menu is read without being opened, as a host that caches its entries would see it.
    adrelon::app::TrayPopupMenu& menu = program_->Menu();
    EXPECT_FALSE(menu.dxBBActive->isChecked());
    EXPECT_TRUE(menu.dxBBSettings->isEnabled());
    // The settings window opens: "Aktiv" and "Beenden" go, as a host that caches the menu shows it.
    program_->MainForm().dxBBSettingsClick();
    EXPECT_FALSE(menu.dxBBActive->isEnabled());
    EXPECT_FALSE(menu.dxBBExit->isEnabled());
    // Hiding the settings window brings both entries back.
    program_->MainForm().hide();
    EXPECT_TRUE(menu.dxBBActive->isEnabled());
    EXPECT_TRUE(menu.dxBBExit->isEnabled());
    // Synchronisation on: "Einstellungen" goes and "Aktiv" is checked.
    menu.dxBBActive->trigger();
    ASSERT_TRUE(Controller().Active());
    EXPECT_TRUE(menu.dxBBActive->isChecked());
    EXPECT_FALSE(menu.dxBBSettings->isEnabled());
    // The refused run ends before synchronisation is switched off again.
    ASSERT_TRUE(UntilRunEnded());
    // Off again: settings available and Aktiv unchecked.
    menu.dxBBActive->trigger();
    EXPECT_TRUE(menu.dxBBSettings->isEnabled());
    EXPECT_FALSE(menu.dxBBActive->isChecked());
}

TEST_F(ProgramTest, AResumeAfterSleepRestartsTheCountdownWithoutARun) {
    // FakeLogind sends the sleep signals on a private bus, which the program listens to through
    // options.SleepBus.
    FakeLogind logind;
    WriteSettings(true);
    adrelon::app::ProgramOptions options;
    options.SleepBus = logind.ProgramBus();
    StartProgram(options);
    ASSERT_TRUE(UntilRunEnded()); // the run fails: nobody listens
    // Twenty manual ticks take the 60-second countdown down to 40, so a reset to 60 is visible.
    for (int second = 0; second < 20; ++second) Controller().Tick();
    ASSERT_EQ(Controller().SecondsLeft(), 40);

    // Connected before the sleep signals, so the countdown change after the resume is caught.
    QSignalSpy countdown(&Controller(), &adrelon::app::SyncController::countdownChanged);
    // Sleep, then wake-up, in the order logind sends them.
    logind.PrepareForSleep(true);
    logind.PrepareForSleep(false);
    // D-Bus delivery is asynchronous, so the wait allows up to 10 seconds.
    ASSERT_TRUE(WaitUntil([&] { return countdown.count() > 0; }, 10000));
    EXPECT_TRUE(countdown.last().at(2).toBool()) << "the countdown after a resume";
    EXPECT_TRUE(Controller().Active());
    EXPECT_EQ(Controller().RunsStarted(), 1) << "no run at once after a resume";
    EXPECT_EQ(Controller().SecondsLeft(), 60) << "the countdown starts again from the full interval";
    EXPECT_TRUE(Controller().CountdownTimer().isActive());
    // The popup shows the restarted countdown in the default German wording.
    EXPECT_EQ(program_->Popup().ProgressText(), "Noch 60 Sekunden");
}

TEST_F(ProgramTest, AResumeWhileInactiveStaysInactive) {
    FakeLogind logind;
    WriteSettings(false);
    adrelon::app::ProgramOptions options;
    options.SleepBus = logind.ProgramBus();
    StartProgram(options);
    adrelon::app::SleepWatcher probe(logind.ProgramBus()); // delivered after the program's watcher
    // Once the probe has seen Resumed, the program's watcher, connected earlier, has had the
    // signal too, so the checks below see its reaction.
    QSignalSpy resumed(&probe, &adrelon::app::SleepWatcher::Resumed);
    logind.PrepareForSleep(true);
    logind.PrepareForSleep(false);
    ASSERT_TRUE(WaitUntil([&] { return resumed.count() > 0; }, 10000));
    EXPECT_FALSE(Controller().Active());
    EXPECT_EQ(Controller().RunsStarted(), 0);
    EXPECT_EQ(Controller().CurrentState(), adrelon::app::SyncController::State::Inactive);
}

TEST(StatusPopupTest, StartsHiddenAndInactiveShowsMessagesAndToggles) {
    adrelon::app::TVynStatus status;
    EXPECT_FALSE(status.isVisible());
    EXPECT_EQ(status.StatusText(), "Adrelon ist inaktiv.");
    // Progress is set before a state message to see which parts ShowState clears.
    status.SetProgressText("Noch 5 Minuten");
    status.SetProgressMax(300);
    status.SetProgressPosition(20);
    status.ShowState("Initialisiere...");
    EXPECT_EQ(status.StatusText(), "Initialisiere...");
    EXPECT_EQ(status.ProgressText(), "") << "a state clears the progress";
    // The maximum stays; only the progress text is cleared.
    EXPECT_EQ(status.ProgressMax(), 300);

    // The popup fades; the test steps its fader instead of waiting.
    const auto fade = [&status] {
        // Steps the fader until it stops, for at most 100 steps, so a fade that never ends fails
        // the checks instead of hanging.
        for (int step = 0; step < 100 && status.Fader().isActive(); ++step) status.FaderTimer();
    };
    status.ShowMessage("Es ist ein Fehler aufgetreten: Kaputt");
    fade();
    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(status.MessageText(), "Es ist ein Fehler aufgetreten: Kaputt");
    // Toggle hides a visible popup and shows a hidden one.
    status.Toggle();
    fade();
    EXPECT_FALSE(status.isVisible());
    status.Toggle();
    fade();
    EXPECT_TRUE(status.isVisible());
}

// How a popup opened from the icon is dismissed.
struct PopupDismissCase {
    const char* name;
    // Moves the keyboard away from the popup, with a second window available to take the focus.
    std::function<void(adrelon::app::TVynStatus&, QWidget& elsewhere)> dismiss;
    bool iconClickOpensAgain; // a click on the icon right after; else it was that click
};

class StatusPopupDismissTest : public ::testing::TestWithParam<PopupDismissCase> {};

TEST_P(StatusPopupDismissTest, APopupOpenedFromTheIconGoesAgain) {
    adrelon::app::TVynStatus status;
    QWidget elsewhere;
    // Shown so the focus has a window to move to.
    elsewhere.show();
    const auto fade = [&status] {
        for (int step = 0; step < 100 && status.Fader().isActive(); ++step) status.FaderTimer();
    };
    status.Toggle();
    fade();
    ASSERT_TRUE(status.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.isActiveWindow(); }, 5000)) << "it takes the keyboard";
    GetParam().dismiss(status, elsewhere);
    // Losing the focus starts the fade-out; the window system gets up to 5 seconds to deliver it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.FadeState() == adrelon::app::TVynStatus::Fade::Out; }, 5000));
    fade();
    EXPECT_FALSE(status.isVisible());
    // A click on the icon that took the focus away closed it; it does not open it again.
    status.Toggle();
    fade();
    // After Escape the next click opens it again; after a click elsewhere it does not, since that
    // click counts as the one that closed it.
    EXPECT_EQ(status.isVisible(), GetParam().iconClickOpensAgain);
    // A run's message still comes up afterwards, without the focus.
    status.FadeOut();
    fade();
    status.ShowMessage("Kunde 7: keine Adresse");
    fade();
    EXPECT_TRUE(status.isVisible());
    // Messages carry WindowDoesNotAcceptFocus, so they do not take the keyboard.
    EXPECT_TRUE(status.windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

// The last argument names each instance after its case, for example
// Dismiss/StatusPopupDismissTest.APopupOpenedFromTheIconGoesAgain/Escape.
INSTANTIATE_TEST_SUITE_P(
    Dismiss, StatusPopupDismissTest,
    ::testing::Values(
        PopupDismissCase{"Escape", [](auto& status, QWidget&) { QTest::keyClick(&status, Qt::Key_Escape); }, true},
        PopupDismissCase{"ClickOutside", [](auto&, QWidget& elsewhere) { elsewhere.activateWindow(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A run's message before any click on the icon goes beside the icon all the same (a tray at
// the top: below it), not to the fallback corner at the bottom.
TEST(StatusPopupTest, AMessageBeforeAnyClickGoesBesideTheIcon) {
    adrelon::app::TVynStatus status;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A 22 by 22 icon at the top edge near the right corner of the free area.
    const QRect icon(area.right() - 24, area.top(), 22, 22);
    // The locator stands in for the tray's position, so the test decides where the icon is.
    status.SetTrayLocator([icon] { return icon; });
    status.ShowMessage("Kunde 7: keine Adresse");
    for (int step = 0; step < 100 && status.Fader().isActive(); ++step) status.FaderTimer();
    ASSERT_TRUE(status.isVisible());
    EXPECT_LT(status.frameGeometry().top(), area.center().y()) << "the popup sits at the top, by the icon";
    EXPECT_GE(status.frameGeometry().top(), icon.bottom()) << "below the icon, not over it";
}

TEST_F(ProgramTest, TheWindowNeitherClosesNorSavesWhileAJobOfItRuns) {
    WriteSettings(false);
    StartProgram();
    adrelon::app::TVynMain& main = program_->MainForm();
    main.show();
    ASSERT_TRUE(main.isVisible());
    // The test sets it to end the job's loop; atomic because the job reads it from its own thread.
    std::atomic<bool> release{false};
    // Registered for the main form, so the form can tell that a job of its own is running.
    auto job = adrelon::common::TVynSimpleThread::Create(program_->Jobs(), &main);
    job->SetOnExecute([&release](adrelon::common::TVynSimpleThread&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    job->Start();
    // The close is refused while that job runs.
    main.close();
    EXPECT_TRUE(main.isVisible()) << "a connection test of the window still runs";
    main.Content().SaveAndCloseAction().trigger();
    EXPECT_TRUE(main.isVisible()) << "saving does not close it either";
    release = true;
    // Waits until no job of the form is left.
    ASSERT_TRUE(WaitUntil([&] { return !program_->Jobs().HasJobsOf(&main); }, 10000));
    main.close();
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(main.Closing()) << "closing the window does not end the program";
}

TEST_F(ProgramTest, WithoutATrayTheStatusWindowCarriesTheTrayMenu) {
    WriteSettings(false);
    StartProgram(); // the offscreen platform has no system tray
    adrelon::app::TVynStatus& status = program_->Popup();
    ASSERT_TRUE(status.IsWindowMode());
    EXPECT_TRUE(status.isVisible());
    auto* button = status.findChild<QToolButton*>("MenuButton");
    ASSERT_NE(button, nullptr);
    // The same menu object as the tray's, not a copy.
    ASSERT_EQ(button->menu(), &program_->Menu().Menu());
    QStringList entries;
    // Separators are skipped, so only the entries' texts are compared, in order.
    for (QAction* action : button->menu()->actions())
        if (!action->isSeparator()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Aktiv", "Einstellungen", "Sprache", "Design", "Info", "Beenden"}));
    status.Toggle();
    EXPECT_TRUE(status.isVisible()) << "the window is the only way to the menu";
}

TEST(UnexpectedErrorTest, AnErrorThatRepeatsShowsOneDialogAtATime) {
    // The dialog's texts come from a function instead of fixed strings.
    adrelon::ui::UnexpectedErrorHandler handler([] {
        return adrelon::ui::ErrorDialogTexts{"Unerwarteter Fehler aufgetreten",
                                             "Bei der Durchführung der gewünschten Aktion ist ein Fehler aufgetreten.",
                                             "Original Fehlermeldung anzeigen"};
    });
    // Fires every 10 ms, so the error repeats many times before the check at 300 ms.
    QTimer repeating;
    repeating.setInterval(10);
    QObject::connect(&repeating, &QTimer::timeout, [&] { handler.Show("Verbindung verweigert"); });
    // -1 means the check has not run yet; the wait below needs 0 or more.
    int dialogsOpen = -1;
    QString toggle, details;
    // Starts true, so the check has to see the details collapsed.
    bool detailsVisible = true;
    // After 300 ms: counts the visible error dialogs, records the toggle text and whether the
    // details show, stops the repeats and closes every dialog with Ok.
    QTimer::singleShot(300, [&] {
        dialogsOpen = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<adrelon::ui::ErrorDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            ++dialogsOpen;
            toggle = dialog->findChild<QToolButton*>("ShowDetails")->text();
            detailsVisible = dialog->findChild<QWidget*>("Details")->isVisible();
        }
        // Stopped before the dialogs close, so no new one opens behind them.
        repeating.stop();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<adrelon::ui::ErrorDialog*>(widget))
                dialog->Finish(adrelon::ui::ModalResult::Ok);
    });
    repeating.start();
    // Done when the check has run and the handler shows nothing any more.
    ASSERT_TRUE(WaitUntil([&] { return dialogsOpen >= 0 && !handler.Showing(); }, 10000));
    EXPECT_EQ(dialogsOpen, 1);
    // Repeats while a dialog is open add no further dialog.
    EXPECT_EQ(handler.Shown(), 1);
    EXPECT_EQ(toggle, "Original Fehlermeldung anzeigen");
    EXPECT_FALSE(detailsVisible) << "the error's own message is collapsed at first";
}

} // namespace
} // namespace adrelon::uitest
