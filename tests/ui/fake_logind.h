#pragma once
// logind as far as the program listens to it (PrepareForSleep), on a private D-Bus.

#include <QDBusConnection>
#include <QDBusMessage>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/process.h"

namespace adrelon::uitest {

// Owns org.freedesktop.login1 on a bus daemon of its own and sends its signals.
class FakeLogind {
public:
    FakeLogind() {
        daemon_.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        std::string line = daemon_.WaitForLine("unix:", 10000);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        address_ = QString::fromStdString(line);
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, "fake-logind"));
        if (!bus_->registerService("org.freedesktop.login1")) throw std::runtime_error("cannot own login1");
    }
    ~FakeLogind() {
        bus_.reset();
        QDBusConnection::disconnectFromBus("fake-logind");
        QDBusConnection::disconnectFromBus("program");
    }
    QDBusConnection ProgramBus() const { return QDBusConnection::connectToBus(address_, "program"); }
    void PrepareForSleep(bool start) {
        QDBusMessage signal =
            QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << start;
        bus_->send(signal);
    }

private:
    adrelon::testing::Process daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> bus_;
};

} // namespace adrelon::uitest
