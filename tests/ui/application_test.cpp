// The program's QApplication: a request to quit (what the session manager does at logoff, and
// QCoreApplication::quit) during a run leaves the event loop only once the run has stopped,
// through the program's own shutdown; an error that escapes an event handler is reported.

#include <gtest/gtest.h>

#include <QTimer>

#include <memory>
#include <string>

#include "app/application.h"
#include "app/program.h"
#include "app/sync_controller.h"
#include "tests/support/erpsim.h"
#include "tests/support/gwsim.h"
#include "tests/ui/program_fixture.h"
#include "tests/ui/simulators.h"

namespace adrelon::uitest {
namespace {

using State = adrelon::app::SyncController::State;

class QuitTest : public ProgramFixture {};

TEST_F(QuitTest, AQuitRequestDuringARunEndsTheLoopOnceTheRunHasStopped) {
    const auto erp = StartSmallErp();
    adrelon::testing::GwSim gw(
        {false,
         {"--user", std::string(kSimUser) + ":" + kSimPassword, "--fault", "delay method=RpcItems.New seconds=0.3"}});
    adrelon::sync::AdrelonSettings settings = SimulatorSettings(*erp, gw, kSimUser, kSimPassword);
    settings.Global.AutoActivate = true;
    settings.Connection.PoolSize = 1;
    WriteSettings(settings);
    StartProgram();
    // The fixture's program has set up this instance as the process's QCoreApplication, so the
    // cast reaches the Application built in main.
    auto* application = static_cast<adrelon::app::Application*>(QCoreApplication::instance());
    // The quit request goes to Program::Quit, and only Program::finished leaves the loop, with
    // code 0, which the check on exec's result expects.
    QObject::connect(application, &adrelon::app::Application::quitRequested, program_.get(),
                     &adrelon::app::Program::Quit);
    QObject::connect(program_.get(), &adrelon::app::Program::finished, application, [] { QCoreApplication::exit(0); });
    // The run has stored a contact, so it is surely still in progress when the quit arrives.
    ASSERT_TRUE(WaitUntil([&] { return StoredContacts(gw) >= 1; }));

    State atQuit = State::Inactive;
    // A zero timer fires only once exec is running. Reading the state right after quit() shows
    // whether quit() left the loop at once: Stopping is expected, because the run is still being
    // stopped.
    QTimer::singleShot(0, [&] {
        QCoreApplication::quit(); // as the session manager's "die" does
        atQuit = Controller().CurrentState();
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(atQuit, State::Stopping) << "the quit did not end the loop at once";
    EXPECT_FALSE(Controller().RunInProgress()) << "the loop ended once the run had stopped";
    ASSERT_TRUE(Controller().LastRun().has_value());
    // Interrupted shows that the run was stopped, not that it finished.
    EXPECT_EQ(Controller().LastRun()->Outcome, adrelon::sync::SyncOutcome::Interrupted);
    EXPECT_TRUE(NoLocks(gw));
}

// A plain TEST with no fixture: it uses the Application created in main.
TEST(ApplicationTest, AnErrorEscapingAnEventHandlerIsReportedNotFatal) {
    auto* application = static_cast<adrelon::app::Application*>(QCoreApplication::instance());
    std::string reported;
    application->SetErrorHandler([&](const std::string& message) { reported = message; });
    QObject receiver;
    // The throw happens inside the signal that setObjectName emits, which runs in the timer's
    // event handler.
    QObject::connect(&receiver, &QObject::objectNameChanged, [] { throw std::runtime_error("Kaputt"); });
    QTimer::singleShot(0, &receiver, [&] { receiver.setObjectName("x"); });
    ASSERT_TRUE(WaitUntil([&] { return !reported.empty(); }, 10000));
    EXPECT_EQ(reported, "Kaputt");
    // The handler captures the local reported by reference, so it is cleared before that variable
    // goes away.
    application->SetErrorHandler({});
}

} // namespace
} // namespace adrelon::uitest

int main(int argc, char** argv) {
    // When no platform is set, the offscreen one lets the tests run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application is created before the tests run and lives until RUN_ALL_TESTS returns, so
    // each test can reach it through QCoreApplication::instance().
    adrelon::app::Application application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
