#include "app/program.h"

#include <QApplication>
#include <QDBusConnection>
#include <QSystemTrayIcon>

#include <memory>

#include "app/program_texts.h"
#include "app/sleep_watcher.h"
#include "app/termination_signals.h"
#include "app/vyn_data.h"
#include "app/vyn_main.h"
#include "app/vyn_status.h"
#include "common/instance.h"
#include "sync/settings.h"
#include "ui/error_dialog.h"
#include "ui/job_pump.h"

namespace adrelon::app {
namespace {

adrelon::ui::UnexpectedErrorHandler* gErrors = nullptr;

// Errors that escape an event handler end up here instead of ending the program.
class Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            Report(error.what());
        } catch (...) {
            Report("Unknown error.");
        }
        return false;
    }

private:
    static void Report(const std::string& message) {
        if (gErrors) gErrors->Show(message);
    }
};

adrelon::ui::ErrorDialogTexts ErrorTexts() { return {Tr(kExceptionTitle), Tr(kExceptionText), Tr(kShowException)}; }

} // namespace

void ActivateOnStart(TVynMain& main) {
    if (main.Scheduler().Settings().Global.AutoActivate) main.SetActive(true);
}

int RunProgram(int argc, char** argv) {
    // 1. One instance per user: a second start ends at once, without a word.
    if (!common::IsFirstInstance(kInstanceName)) return 0;

    Application application(argc, argv);
    QApplication::setApplicationName("Adrelon");
    QApplication::setApplicationDisplayName("Adrelon");
    QApplication::setQuitOnLastWindowClosed(false);

    // The managers outlive every window: the jobs go first, then the clients.
    rpc::TVynRpcClientManager clients;
    common::TVynSimpleThreadManager jobs;
    {
        // From here on SIGTERM takes the normal way out; one that comes during the start waits
        // in the pipe until the message loop runs.
        TerminationSignals termination;
        adrelon::ui::UnexpectedErrorHandler errors(&ErrorTexts);
        gErrors = &errors;
        auto data = std::make_unique<TVynData>();

        MainFormContext context;
        context.Jobs = &jobs;
        context.Clients = &clients;
        context.Data = data.get();
        context.Errors = &errors;
        auto status = std::make_unique<TVynStatus>();
        context.Status = status.get();
        auto main = std::make_unique<TVynMain>(context);

        adrelon::ui::JobPump pump(jobs, clients);
        pump.AddPollListener([&main] { main->Scheduler().SyncProgress(); });

        QObject::connect(&termination, &TerminationSignals::Terminate, main.get(), &TVynMain::Exit);
        // A left click on the icon shows or hides the popup; the menu opening hides it.
        QObject::connect(main.get(), &TVynMain::TrayActivated, status.get(), [&status](const QRect& geometry) {
            status->SetTrayGeometry(geometry);
            status->Toggle();
        });
        QObject::connect(&main->TrayPopup(), &TrayPopupMenu::Opened, status.get(), &TVynStatus::FadeOut);
        if (!QSystemTrayIcon::isSystemTrayAvailable()) status->UseAsWindow(&main->TrayMenu());
        QObject::connect(main.get(), &TVynMain::ExitRequested, &application, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // The session manager ends the program at logoff by quitting its loop (a logoff that
        // is asked about and then cancelled leaves it running); the tear-down is the same.
        QObject::connect(&application, &QCoreApplication::aboutToQuit, main.get(), &TVynMain::MarkClosing);
        SleepWatcher sleep(QDBusConnection::systemBus());
        QObject::connect(&sleep, &SleepWatcher::Suspending, main.get(), &TVynMain::Suspend);
        QObject::connect(&sleep, &SleepWatcher::Resumed, main.get(), &TVynMain::Resume);

        ActivateOnStart(*main);

        QApplication::exec();

        // Tear-down in the reverse order of creation: status popup, main form (which
        // switches synchronisation off and stores its placement), data module (temporary
        // folder, language manager).
        status.reset();
        main.reset();
        data.reset();
        gErrors = nullptr;
    }
    return 0;
}

} // namespace adrelon::app
