#pragma once
// SIGTERM (logoff, shutdown, "kill") and SIGINT turned into a Qt signal on the user
// interface thread through a self-pipe, so that the program ends by its normal exit path.

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace adrelon::app {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; one instance per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    // Restores the default handlers.
    ~TerminationSignals() override;

signals:
    void Terminate();

private:
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace adrelon::app
