#pragma once
// Sleep and resume as logind announces them: the signal PrepareForSleep(bool) of
// org.freedesktop.login1.Manager on the system bus, true before the system sleeps and false
// after it woke up.

#include <QDBusConnection>
#include <QObject>

namespace adrelon::app {

class SleepWatcher : public QObject {
    Q_OBJECT

public:
    // bus: the system bus in the program, a private bus in the tests.
    explicit SleepWatcher(QDBusConnection bus, QObject* parent = nullptr);
    // False when the bus is not there or the signal could not be subscribed to.
    bool Connected() const { return connected_; }

signals:
    void Suspending();
    void Resumed();

private slots:
    void OnPrepareForSleep(bool start);

private:
    bool connected_ = false;
};

} // namespace adrelon::app
