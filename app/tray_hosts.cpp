#include "app/tray_hosts.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace adrelon::app {
namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

} // namespace

// The owner of the tray selection of the X server's default screen (the one Qt's XEmbed tray
// icon docks to), and the events that change it.
class TrayHosts::XEmbedTracker : public QAbstractNativeEventFilter {
public:
    XEmbedTracker(xcb_connection_t* connection, int screen, std::function<void()> changed)
        : connection_(connection), changed_(std::move(changed)) {
        selection_ = Atom(connection_, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
        manager_ = Atom(connection_, "MANAGER");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~XEmbedTracker() override {
        if (QCoreApplication* application = QCoreApplication::instance()) application->removeNativeEventFilter(this);
    }

    // The tray window now; its destruction is watched.
    bool Locate() {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_WINDOW_NONE;
        std::free(reply);
        if (owner != XCB_WINDOW_NONE && owner != tray_) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection_, owner, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(connection_);
        }
        tray_ = owner;
        return tray_ != XCB_WINDOW_NONE;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || selection_ == XCB_ATOM_NONE) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (client->type == manager_ && client->data.data32[1] == selection_) Later();
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == tray_) Later();
            break;
        default: break;
        }
        return false; // Qt's own tray icon watches the same events
    }

private:
    // Out of the event filter: the check asks the X server.
    void Later() { QMetaObject::invokeMethod(QCoreApplication::instance(), changed_, Qt::QueuedConnection); }

    xcb_connection_t* connection_;
    std::function<void()> changed_;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    xcb_window_t tray_ = XCB_WINDOW_NONE;
};

TrayHosts::TrayHosts(QObject* parent) : QObject(parent) {
    // XEmbed: on X11 only (the offscreen platform may name an X11 interface without a connection).
    const QString platform = QGuiApplication::platformName();
    auto* x11 =
        platform == QLatin1String("xcb") ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        // The default screen (":0.1" names screen 1), where Qt's tray icon docks.
        char* host = nullptr;
        int display = 0, screen = 0;
        if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
        std::free(host);
        xembedTracker_ = std::make_unique<XEmbedTracker>(x11->connection(), screen, [this] {
            const bool now = xembedTracker_->Locate();
            if (now == xembed_) return;
            xembed_ = now;
            emit changed();
        });
        xembed_ = xembedTracker_->Locate();
    }

    // StatusNotifierItem: the watcher's name and its host signals. Qt's D-Bus tray comes with
    // the desktop themes of X11 and Wayland only (not with offscreen or the like).
    const bool themed = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!themed || !bus.isConnected()) {
        sni_ = false;
        return;
    }
    watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayHosts::AskSni);
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(kWatcherService, kWatcherPath, kWatcherService, signal, this, SLOT(AskSni()));
    AskSni();
}

TrayHosts::~TrayHosts() = default;

void TrayHosts::AskSni() {
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), "Get");
    get.setArguments({kWatcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    const unsigned question = ++asked_;
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, question] {
        pending->deleteLater();
        if (question != asked_) return;
        const QDBusPendingReply<QDBusVariant> reply = *pending;
        // No watcher (no owner of the name) is an error reply: no host.
        const bool now = reply.isValid() && reply.value().variant().toBool();
        if (sni_ == now) return;
        sni_ = now;
        emit changed();
    });
}

} // namespace adrelon::app
