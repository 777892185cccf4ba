#pragma once
// The tray icon: the inactive image, the animation of a run (40 ms a frame) and the menu the
// main form gives it. Where no system tray exists the menu stays reachable through the
// status window; nothing here fails without one.

#include <QObject>
#include <QRect>
#include <QTimer>

#include <memory>

#include "app/sync_controller.h"

class QMenu;
class QSystemTrayIcon;

namespace adrelon::app {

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
    // Null where the desktop has no system tray.
    QSystemTrayIcon* Icon() const { return icon_.get(); }

signals:
    // The icon was clicked; where it is on the screen (empty when the platform does not say).
    void Activated(const QRect& geometry);

private:
    void SetImage(int image);

    const TVynData& data_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QTimer cycle_;
    int image_ = 0;
};

} // namespace adrelon::app
