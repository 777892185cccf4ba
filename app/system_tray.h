#pragma once
// The tray icon: the inactive image, the animation of a run (40 ms a frame) and the menu the
// main form gives it. Where no system tray exists the menu stays reachable through the
// status window; nothing here fails without one. The tray hosts are watched while the program
// runs: the icon is made once a host is there (a panel that starts after the program), and
// availabilityChanged says when the host the icon uses comes or goes.

#include <QObject>
#include <QRect>
#include <QTimer>

#include <memory>
#include <optional>

#include "app/sync_controller.h"

class QMenu;
class QSystemTrayIcon;

namespace adrelon::app {

class TrayHosts;
class TVynData;

class SystemTray : public QObject {
    Q_OBJECT

public:
    static constexpr int kFrameMs = 40;

    SystemTray(const TVynData& data, QMenu* menu, QObject* parent = nullptr);
    ~SystemTray() override;

    // Image 0: synchronisation is off.
    void ShowInactive();
    // Image 1 unless the animation shows another frame already.
    void ShowActive();
    // The animation of a run under way.
    void SetCycling(bool cycling);
    // The image for the controller's state: 0 while inactive, the animation while a run goes.
    void ShowState(adrelon::app::SyncController::State state);
    // The tooltip: the program's name and line (the status line of the popup).
    void SetStatusLine(const QString& line);

    int Image() const { return image_; }
    bool Cycling() const { return cycle_.isActive(); }
    // Where the icon is on the screen now; empty where the host does not say (or no icon).
    QRect Geometry() const;
    // Null until a tray host was there.
    QSystemTrayIcon* Icon() const { return icon_.get(); }
    // The icon is shown by a tray host; empty until the desktop has answered.
    std::optional<bool> Available() const { return available_; }

signals:
    // The icon was clicked; where it is on the screen (empty when the platform does not say).
    void Activated(const QRect& geometry);
    // Available() changed (also its first answer, when it came after the constructor).
    void availabilityChanged(bool available);

private:
    enum class Host { StatusNotifier, XEmbed };

    void SetImage(int image);
    // Makes the icon once a host is there, and says whether its host is there.
    void Update();

    const TVynData& data_;
    QMenu* menu_;
    QString toolTip_ = QStringLiteral("Adrelon");
    std::unique_ptr<TrayHosts> hosts_;
    // The protocol Qt's icon speaks, chosen (by Qt) when the icon is made: the D-Bus one where
    // a StatusNotifierItem host is there then, else XEmbed.
    std::optional<Host> host_;
    std::optional<bool> available_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QTimer cycle_;
    int image_ = 0;
};

} // namespace adrelon::app
