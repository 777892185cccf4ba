#include "app/system_tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/vyn_data.h"

namespace adrelon::app {

SystemTray::SystemTray(const TVynData& data, QMenu* menu, QObject* parent) : QObject(parent), data_(data) {
    cycle_.setInterval(kFrameMs);
    connect(&cycle_, &QTimer::timeout, this, [this] { SetImage(image_ % (TVynData::kTrayIconCount - 1) + 1); });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_ = std::make_unique<QSystemTrayIcon>(data_.TrayIcon(0));
        icon_->setContextMenu(menu);
        icon_->setToolTip("Adrelon");
        connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) emit Activated(icon_->geometry());
        });
        icon_->show();
    }
}

SystemTray::~SystemTray() = default;

void SystemTray::SetImage(int image) {
    if (image == image_) return;
    image_ = image;
    if (icon_) icon_->setIcon(data_.TrayIcon(image));
}

void SystemTray::ShowInactive() { SetImage(0); }

void SystemTray::ShowActive() {
    if (image_ == 0) SetImage(1);
}

void SystemTray::ShowState(SyncController::State state) {
    const bool running = state == SyncController::State::Running || state == SyncController::State::Stopping;
    SetCycling(running);
    if (state == SyncController::State::Inactive)
        ShowInactive();
    else
        ShowActive();
}

void SystemTray::SetStatusLine(const QString& line) {
    if (icon_) icon_->setToolTip(line.isEmpty() ? QStringLiteral("Adrelon") : QStringLiteral("Adrelon\n") + line);
}

void SystemTray::SetCycling(bool cycling) {
    if (cycling && !cycle_.isActive()) cycle_.start();
    if (!cycling) cycle_.stop();
}

} // namespace adrelon::app
