#pragma once
// The tray hosts the desktop runs, watched while the program runs (a panel may start after
// the program, or end and start again):
// - a StatusNotifierItem host: org.kde.StatusNotifierWatcher on the session bus, saying that a
//   host is registered (as Qt asks before it chooses its D-Bus tray); watched through the bus
//   name's owner and the watcher's host signals, asked without blocking;
// - an XEmbed system tray (X11 only): the owner of the screen's _NET_SYSTEM_TRAY_S<n>
//   selection; watched through the MANAGER message a new tray sends to the root window and
//   the tray window's destruction.

#include <QObject>

#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace adrelon::app {

class TrayHosts : public QObject {
    Q_OBJECT

public:
    explicit TrayHosts(QObject* parent = nullptr);
    ~TrayHosts() override;

    // A StatusNotifierItem host is there; empty until the bus has answered (false at once
    // without a session bus).
    std::optional<bool> Sni() const { return sni_; }
    // An XEmbed system tray is there.
    bool XEmbed() const { return xembed_; }

signals:
    // Sni() or XEmbed() changed.
    void changed();

private slots:
    // Asks the watcher whether a host is registered; the answer comes later.
    void AskSni();

private:
    class XEmbedTracker;

    std::unique_ptr<QDBusServiceWatcher> watcher_;
    std::unique_ptr<XEmbedTracker> xembedTracker_;
    std::optional<bool> sni_;
    bool xembed_ = false;
    unsigned asked_ = 0; // the latest question; older answers are stale
};

} // namespace adrelon::app
