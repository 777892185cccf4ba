/*
 * Shows the sync state as a tray icon: image 0 while inactive, and frames cycled by a 40 ms timer
 * during a run. TrayHosts reports which hosts exist. Once the D-Bus answer is in and either host
 * is there, Update creates the QSystemTrayIcon a single time and emits availabilityChanged
 * whenever the chosen host's presence flips. Image and tooltip live in members, so they apply even
 * when the icon is made later.
 */
#include "app/system_tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "app/tray_hosts.h"
#include "app/vyn_data.h"

namespace adrelon::app {

SystemTray::SystemTray(const TVynData& data, QMenu* menu, QObject* parent)
    : QObject(parent), data_(data), menu_(menu), hosts_(std::make_unique<TrayHosts>()) {
    cycle_.setInterval(kFrameMs);
    // Cycles frames 1 to kTrayIconCount-1 and never returns to 0: with a count of 8, frame 7 gives
    // 7%7+1 = 1.
    connect(&cycle_, &QTimer::timeout, this, [this] { SetImage(image_ % (TVynData::kTrayIconCount - 1) + 1); });
    connect(hosts_.get(), &TrayHosts::changed, this, &SystemTray::Update);
    Update();
}

void SystemTray::Update() {
    // Qt chooses its tray's protocol once, when it first looks: not before the bus answered.
    const std::optional<bool> sni = hosts_->Sni();
    // Until the bus has answered, neither the icon nor availability changes.
    if (!sni) return;
    if (!icon_ && (*sni || hosts_->XEmbed())) {
        // The host is fixed at creation; later availability is judged against that host only.
        host_ = *sni ? Host::StatusNotifier : Host::XEmbed;
        icon_ = std::make_unique<QSystemTrayIcon>(data_.TrayIcon(image_));
        icon_->setContextMenu(menu_);
        icon_->setToolTip(toolTip_);
        connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) emit Activated(icon_->geometry());
        });
        icon_->show();
    }
    // Qt's icon finds its host again by itself when the host comes back.
    const bool available = icon_ && (host_ == Host::StatusNotifier ? *sni : hosts_->XEmbed());
    // Emits only on change, including the first step from no answer to an answer.
    if (available_ == available) return;
    available_ = available;
    emit availabilityChanged(available);
}

SystemTray::~SystemTray() = default;

QRect SystemTray::Geometry() const { return icon_ ? icon_->geometry() : QRect(); }

void SystemTray::SetImage(int image) {
    if (image == image_) return;
    image_ = image;
    if (icon_) icon_->setIcon(data_.TrayIcon(image));
}

void SystemTray::ShowInactive() { SetImage(0); }

void SystemTray::ShowActive() {
    // A running animation frame is kept instead of being reset to 1.
    if (image_ == 0) SetImage(1);
}

void SystemTray::ShowState(SyncController::State state) {
    // Both Running and Stopping animate.
    const bool running = state == SyncController::State::Running || state == SyncController::State::Stopping;
    SetCycling(running);
    if (state == SyncController::State::Inactive)
        ShowInactive();
    else
        ShowActive();
}

void SystemTray::SetStatusLine(const QString& line) {
    toolTip_ = line.isEmpty() ? QStringLiteral("Adrelon") : QStringLiteral("Adrelon\n") + line;
    if (icon_) icon_->setToolTip(toolTip_);
}

void SystemTray::SetCycling(bool cycling) {
    // start is skipped while running so the frame interval is not restarted.
    if (cycling && !cycle_.isActive()) cycle_.start();
    if (!cycling) cycle_.stop();
}

} // namespace adrelon::app
