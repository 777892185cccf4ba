// A StatusNotifierWatcher with a host for the tray tests, as a desktop's panel runs one: owns
// org.kde.StatusNotifierWatcher on the session bus, says that a host is there, keeps the items
// that register ("<bus name><object path>", as the panels list them) and forgets an item whose
// bus name goes. Prints "READY" once it owns the name; SIGTERM ends it.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QStringList>

#include <cstdio>

namespace {

constexpr const char* kService = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";

class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

public:
    explicit Watcher(const QDBusConnection& bus) : gone_(QString(), bus, QDBusServiceWatcher::WatchForUnregistration) {
        connect(&gone_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
            // A copy: removing by a reference into the list itself is undefined.
            for (const QString item : items_) {
                if (!item.startsWith(name + "/")) continue;
                items_.removeAll(item);
                emit StatusNotifierItemUnregistered(item);
                break;
            }
            gone_.removeWatchedService(name);
        });
    }

    QStringList Items() const { return items_; }
    bool HostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }

public slots:
    // service: the item's bus name (its object at /StatusNotifierItem) or its object path on
    // the caller's connection.
    void RegisterStatusNotifierItem(const QString& service) {
        const QString sender = message().service();
        const QString item = service.startsWith('/') ? sender + service : service + "/StatusNotifierItem";
        const QString name = item.section('/', 0, 0);
        if (!items_.contains(item)) {
            items_ << item;
            gone_.addWatchedService(name);
            emit StatusNotifierItemRegistered(item);
        }
        std::printf("ITEM %s\n", qPrintable(item));
        std::fflush(stdout);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QStringList items_;
    QDBusServiceWatcher gone_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher(bus);
    if (!bus.registerObject(kPath, &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties)) {
        std::fprintf(stderr, "cannot register %s: %s\n", kPath, qPrintable(bus.lastError().message()));
        return 1;
    }
    if (!bus.registerService(kService)) {
        std::fprintf(stderr, "cannot own %s: %s\n", kService, qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "sni_watcher.moc"
