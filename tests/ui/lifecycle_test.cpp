// Start-up and tear-down inside one process: the data module's private temporary folder,
// automatic activation, sleep and resume through a fake logind on a private D-Bus, and the
// dialog for unexpected errors.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "app/program.h"
#include "app/sleep_watcher.h"
#include "app/vyn_data.h"
#include "app/vyn_main.h"
#include "app/vyn_status.h"
#include "common/files.h"
#include "rpc/job_driver.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/fake_logind.h"
#include "tests/ui/scheduler_fakes.h"
#include "tests/ui/user_environment.h"
#include "ui/error_dialog.h"

namespace adrelon::uitest {
namespace {

namespace fs = std::filesystem;

TEST(DataModuleTest, TheTemporaryFolderIsPrivateAndGoesWithoutFollowingLinks) {
    UserEnvironment environment;
    const std::string outside = environment.Path() + "outside/";
    fs::create_directories(outside);
    std::ofstream(outside + "keep.txt") << "kept";
    std::string temp;
    {
        adrelon::app::TVynData data;
        temp = data.TempFolder();
        ASSERT_FALSE(temp.empty());
        EXPECT_EQ(temp.rfind(environment.Path() + "tmp/", 0), 0u) << temp;
        struct stat info {};
        ASSERT_EQ(::stat(temp.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(adrelon::ui::TVynLang::Instance(), &data.Lang());
        fs::create_directory_symlink(outside, temp + "link");
        std::ofstream(temp + "transfer.bin") << "data";
        fs::create_directories(temp + "sub/deeper");
    }
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::exists(outside + "keep.txt")) << "the link was removed, not followed";
    EXPECT_EQ(adrelon::ui::TVynLang::Instance(), nullptr);
}

// The program finds its language and skin files by absolute path and leaves the folder it was
// started in as it is (a core file or a relative path the user typed stays where expected).
TEST(DataModuleTest, TheWorkingFolderStaysAndResourcesAreFoundByAbsolutePath) {
    UserEnvironment environment;
    const fs::path before = fs::current_path();
    fs::current_path(environment.Path());
    const fs::path started = fs::current_path();
    {
        adrelon::app::TVynData data;
        EXPECT_EQ(fs::current_path(), started);
        EXPECT_TRUE(fs::path(data.ProgramFolder()).is_absolute()) << data.ProgramFolder();
        EXPECT_TRUE(fs::path(adrelon::ui::LanguagesFolder(data.ProgramFolder())).is_absolute());
        EXPECT_TRUE(fs::path(adrelon::ui::SkinsFolder(data.ProgramFolder())).is_absolute());
    }
    EXPECT_EQ(fs::current_path(), started);
    fs::current_path(before);
}

TEST(DataModuleTest, WorkSpacesMapToTheirImages) {
    const std::pair<int, int> cases[] = {{0, 5}, {1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, -1}, {-1, -1}};
    for (const auto& [workSpace, image] : cases)
        EXPECT_EQ(adrelon::app::TVynData::WorkSpaceImage(workSpace), image) << workSpace;
}

// The main form with fakes for what it drives, and a groupware server nobody listens on, so
// that a run fails at once.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = std::make_unique<adrelon::app::TVynData>();
        settingsFile_ = adrelon::common::IniFileName("Adrelon");
    }
    void TearDown() override {
        main_.reset();
        data_.reset();
    }

    void WriteSettings(bool autoActivate) {
        adrelon::sync::AdrelonSettings settings;
        settings.Global.AutoActivate = autoActivate;
        settings.Global.Interval = 1;
        settings.Connection.Host = "127.0.0.1";
        settings.Connection.Port = adrelon::testing::FreePort();
        settings.Connection.UseEncryption = false;
        settings.Database.Host = "127.0.0.1";
        adrelon::sync::SettingsFile(settingsFile_, adrelon::common::FolderOf(settingsFile_)).Save(settings);
    }

    void Create() {
        adrelon::app::MainFormContext context;
        context.Jobs = &jobs_;
        context.Clients = &clients_;
        context.Data = data_.get();
        context.Status = &status_;
        context.Tray = &tray_;
        context.Timer = &timer_;
        main_ = std::make_unique<adrelon::app::TVynMain>(context);
    }

    void UntilRunEnded() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        adrelon::rpc::JobDriver(jobs_, clients_).RunUntil([&] {
            return !main_->Scheduler().RunInProgress() || std::chrono::steady_clock::now() > deadline;
        });
        ASSERT_FALSE(main_->Scheduler().RunInProgress());
    }

    UserEnvironment environment_;
    std::unique_ptr<adrelon::app::TVynData> data_;
    std::string settingsFile_;
    adrelon::common::TVynSimpleThreadManager jobs_;
    adrelon::rpc::TVynRpcClientManager clients_;
    RecordingStatus status_;
    RecordingTray tray_;
    ManualTimer timer_;
    std::unique_ptr<adrelon::app::TVynMain> main_;
};

TEST_F(MainFormTest, IsCreatedHiddenWithAFreshInstanceId) {
    WriteSettings(false);
    Create();
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(main_->InstanceId().size(), 32u);
    EXPECT_EQ(main_->InstanceId().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(main_->SkinFileName(), "") << "no skin file beside the tests: the native look";
    EXPECT_FALSE(main_->Closing());
}

TEST_F(MainFormTest, AutoActivateRunsAtOnceAndOtherwiseNothingRuns) {
    for (const bool autoActivate : {false, true}) {
        SCOPED_TRACE(autoActivate ? "AutoActivate on" : "AutoActivate off");
        WriteSettings(autoActivate);
        Create();
        adrelon::app::ActivateOnStart(*main_);
        EXPECT_EQ(main_->dxBBActive->isChecked(), autoActivate);
        EXPECT_EQ(main_->Scheduler().RunsStarted(), autoActivate ? 1 : 0);
        UntilRunEnded();
        if (!autoActivate) {
            EXPECT_FALSE(timer_.enabled);
            EXPECT_FALSE(timer_.Fire());
            EXPECT_EQ(main_->Scheduler().RunsStarted(), 0);
        }
        main_.reset();
    }
}

TEST_F(MainFormTest, ExitDuringARunStopsItWithoutTouchingThePopup) {
    WriteSettings(true);
    Create();
    main_->SetActive(true);
    ASSERT_TRUE(main_->Scheduler().RunInProgress());
    bool exitRequested = false;
    QObject::connect(main_.get(), &adrelon::app::TVynMain::ExitRequested, [&] { exitRequested = true; });
    main_->Exit();
    EXPECT_TRUE(exitRequested);
    EXPECT_TRUE(main_->Closing());
    const auto states = status_.states.size();
    main_.reset(); // the tear-down: deactivation without an "inactive" state, placement saved
    EXPECT_FALSE(jobs_.HasJobs());
    EXPECT_EQ(status_.states.size(), states);
    EXPECT_TRUE(fs::exists(adrelon::common::IniFileName("Orvaleth")));
}

template <typename Condition> bool ProcessEventsUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

TEST_F(MainFormTest, AResumeAfterSleepRestartsTheCountdownWithoutARun) {
    FakeLogind logind;
    WriteSettings(true);
    Create();
    adrelon::app::SleepWatcher sleep(logind.ProgramBus());
    ASSERT_TRUE(sleep.Connected());
    QObject::connect(&sleep, &adrelon::app::SleepWatcher::Suspending, main_.get(), &adrelon::app::TVynMain::Suspend);
    QObject::connect(&sleep, &adrelon::app::SleepWatcher::Resumed, main_.get(), &adrelon::app::TVynMain::Resume);
    main_->SetActive(true);
    UntilRunEnded(); // the run fails: nobody listens
    for (int second = 0; second < 20; ++second) timer_.Fire();
    ASSERT_EQ(main_->Scheduler().SecondsLeft(), 40);

    logind.PrepareForSleep(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return main_->Scheduler().Resuming(); }));
    logind.PrepareForSleep(false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !main_->Scheduler().Resuming(); }));

    EXPECT_TRUE(main_->Scheduler().Active());
    EXPECT_EQ(main_->Scheduler().RunsStarted(), 1) << "no run at once after a resume";
    EXPECT_EQ(main_->Scheduler().SecondsLeft(), 60) << "the countdown starts again from the full interval";
    EXPECT_TRUE(timer_.enabled);
    EXPECT_EQ(status_.progressText, "Noch 60 Sekunden");
}

TEST_F(MainFormTest, AResumeWhileInactiveStaysInactive) {
    FakeLogind logind;
    WriteSettings(false);
    Create();
    adrelon::app::SleepWatcher sleep(logind.ProgramBus());
    QObject::connect(&sleep, &adrelon::app::SleepWatcher::Suspending, main_.get(), &adrelon::app::TVynMain::Suspend);
    QObject::connect(&sleep, &adrelon::app::SleepWatcher::Resumed, main_.get(), &adrelon::app::TVynMain::Resume);
    logind.PrepareForSleep(true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return main_->Scheduler().Resuming(); }));
    logind.PrepareForSleep(false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !main_->Scheduler().Resuming(); }));
    EXPECT_FALSE(main_->Scheduler().Active());
    EXPECT_EQ(main_->Scheduler().RunsStarted(), 0);
}

TEST(StatusPopupTest, StartsHiddenAndInactiveShowsMessagesAndToggles) {
    adrelon::app::TVynStatus status;
    EXPECT_FALSE(status.isVisible());
    EXPECT_EQ(status.StatusText(), "Adrelon ist inaktiv.");
    status.SetProgressText("Noch 5 Minuten");
    status.SetProgressMax(300);
    status.SetProgressPosition(20);
    status.ShowState("Initialisiere...");
    EXPECT_EQ(status.StatusText(), "Initialisiere...");
    EXPECT_EQ(status.ProgressText(), "") << "a state clears the progress";
    EXPECT_EQ(status.ProgressMax(), 300);

    // The popup fades; the test steps its fader instead of waiting.
    const auto fade = [&status] {
        for (int step = 0; step < 100 && status.Fader().isActive(); ++step) status.FaderTimer();
    };
    status.ShowMessage("Es ist ein Fehler aufgetreten: Kaputt");
    fade();
    EXPECT_TRUE(status.isVisible());
    EXPECT_EQ(status.MessageText(), "Es ist ein Fehler aufgetreten: Kaputt");
    status.Toggle();
    fade();
    EXPECT_FALSE(status.isVisible());
    status.Toggle();
    fade();
    EXPECT_TRUE(status.isVisible());
}

TEST_F(MainFormTest, TheWindowDoesNotCloseWhileAJobOfItRuns) {
    WriteSettings(false);
    Create();
    main_->show();
    ASSERT_TRUE(main_->isVisible());
    std::atomic<bool> release{false};
    auto job = adrelon::common::TVynSimpleThread::Create(jobs_, main_.get());
    job->SetOnExecute([&release](adrelon::common::TVynSimpleThread&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    job->Start();
    main_->close();
    EXPECT_TRUE(main_->isVisible()) << "a connection test of the window still runs";
    release = true;
    adrelon::rpc::JobDriver(jobs_, clients_).RunUntil([&] { return !jobs_.HasJobsOf(main_.get()); });
    main_->close();
    EXPECT_FALSE(main_->isVisible());
    EXPECT_FALSE(main_->Closing()) << "closing the window does not end the program";
}

TEST_F(MainFormTest, WithoutATrayTheStatusWindowCarriesTheTrayMenu) {
    WriteSettings(false);
    Create();
    adrelon::app::TVynStatus status;
    status.UseAsWindow(&main_->TrayMenu());
    EXPECT_TRUE(status.isVisible());
    auto* button = status.findChild<QToolButton*>("MenuButton");
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->menu(), &main_->TrayMenu());
    QStringList entries;
    for (QAction* action : button->menu()->actions())
        if (!action->isSeparator()) entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Aktiv", "Einstellungen", "Sprache", "Design", "Info", "Beenden"}));
    status.Toggle();
    EXPECT_TRUE(status.isVisible()) << "the window is the only way to the menu";
}

TEST(UnexpectedErrorTest, AnErrorThatRepeatsShowsOneDialogAtATime) {
    adrelon::ui::UnexpectedErrorHandler handler([] {
        return adrelon::ui::ErrorDialogTexts{"Unerwarteter Fehler aufgetreten",
                                             "Bei der Durchführung der gewünschten Aktion ist ein Fehler aufgetreten.",
                                             "Original Fehlermeldung anzeigen"};
    });
    QTimer repeating;
    repeating.setInterval(10);
    QObject::connect(&repeating, &QTimer::timeout, [&] { handler.Show("Verbindung verweigert"); });
    int dialogsOpen = -1;
    QString toggle, details;
    bool detailsVisible = true;
    QTimer::singleShot(300, [&] {
        dialogsOpen = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<adrelon::ui::ErrorDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            ++dialogsOpen;
            toggle = dialog->findChild<QToolButton*>("ShowDetails")->text();
            detailsVisible = dialog->findChild<QWidget*>("Details")->isVisible();
        }
        repeating.stop();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<adrelon::ui::ErrorDialog*>(widget))
                dialog->Finish(adrelon::ui::ModalResult::Ok);
    });
    repeating.start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialogsOpen >= 0 && !handler.Showing(); }));
    EXPECT_EQ(dialogsOpen, 1);
    EXPECT_EQ(handler.Shown(), 1);
    EXPECT_EQ(toggle, "Original Fehlermeldung anzeigen");
    EXPECT_FALSE(detailsVisible) << "the error's own message is collapsed at first";
}

} // namespace
} // namespace adrelon::uitest
