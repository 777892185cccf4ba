/*
 * Turns logind's PrepareForSleep flag into two signals: true emits Suspending, false emits
 * Resumed.
 */
#include "app/sleep_watcher.h"

namespace adrelon::app {

SleepWatcher::SleepWatcher(QDBusConnection bus, QObject* parent) : QObject(parent) {
    // On a disconnected bus the subscription is never tried, and connected_ stays false.
    connected_ = bus.isConnected() &&
                 bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             "PrepareForSleep", this, SLOT(OnPrepareForSleep(bool)));
}

void SleepWatcher::OnPrepareForSleep(bool start) {
    if (start)
        emit Suspending();
    else
        emit Resumed();
}

} // namespace adrelon::app
