#pragma once
// The countdown timer of the program: a QTimer of one second.

#include <QTimer>

#include "app/scheduler_views.h"

namespace adrelon::app {

class QtCountdownTimer : public CountdownTimer {
public:
    QtCountdownTimer() {
        timer_.setInterval(1000);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }
    void SetEnabled(bool enabled) override {
        if (enabled && !timer_.isActive()) timer_.start();
        if (!enabled) timer_.stop();
    }
    bool Enabled() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

} // namespace adrelon::app
