#pragma once
// The program's QApplication: an error that escapes an event handler is shown instead of
// ending the program, and a request to quit (QCoreApplication::quit, the session manager at
// logoff) becomes quitRequested, so that the program ends through its own shutdown: the run
// stopped, then the loop left with exit.

#include <QApplication>

#include <functional>
#include <string>

namespace adrelon::app {

class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    // Where errors that escape an event handler go; empty: dropped.
    void SetErrorHandler(std::function<void(const std::string&)> handler) { onError_ = std::move(handler); }

    bool notify(QObject* receiver, QEvent* event) override;

signals:
    void quitRequested();

protected:
    bool event(QEvent* event) override;

private:
    void Report(const std::string& message) const;

    std::function<void(const std::string&)> onError_;
};

} // namespace adrelon::app
