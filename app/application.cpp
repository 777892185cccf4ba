/*
 * Turns exceptions that leave event dispatch into reports to the error handler, and turns Quit
 * events into quitRequested.
 */
#include "app/application.h"

#include <exception>

namespace adrelon::app {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        Report(error.what());
    } catch (...) {
        Report("Unknown error.");
    }
    // After an escaped error, the event counts as not handled.
    return false;
}

bool Application::event(QEvent* event) {
    if (event->type() == QEvent::Quit) {
        // The loop ends once the program has stopped what runs (QCoreApplication::exit).
        event->ignore();
        emit quitRequested();
        // The event is not passed on to QApplication::event, so its default quit handling never
        // runs here.
        return true;
    }
    return QApplication::event(event);
}

void Application::Report(const std::string& message) const {
    if (onError_) onError_(message);
}

} // namespace adrelon::app
