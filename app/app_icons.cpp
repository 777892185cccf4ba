/*
 * Maps AppImage values to SVG resource paths and builds icons from them, first making sure the
 * static library's Qt resources are registered. Plain images are QIcons on the resource path. Each
 * frame of the tray's run animation instead gets its own icon engine, which draws the active disc
 * and then, over it, the orbit image turned by that frame's angle. Frame angles are spaced evenly
 * starting at 0 degrees.
 */
#include "app/app_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <array>
#include <map>
#include <memory>
#include <tuple>

// Resources of a static library are registered by hand, once.
static void InitAppIconResources() { Q_INIT_RESOURCE(app_icons); }

namespace adrelon::app {
namespace {

struct ImageFile {
    AppImage Image;
    const char* File;
};
// AppImagePath searches this table one entry at a time; an image missing from it gets an empty
// path and so an empty icon.
constexpr std::array kFiles{
    ImageFile{AppImage::Connection, "page-connection.svg"},
    ImageFile{AppImage::Settings, "menu-settings.svg"},
    ImageFile{AppImage::ErpDatabase, "page-erp.svg"},
    ImageFile{AppImage::Server, "page-server.svg"},
    ImageFile{AppImage::TargetGroup, "page-group.svg"},
    ImageFile{AppImage::GroupSystem, "group-system.svg"},
    ImageFile{AppImage::GroupForbidden, "group-forbidden.svg"},
    ImageFile{AppImage::GroupPersonal, "group-personal.svg"},
    ImageFile{AppImage::GroupShared, "group-shared.svg"},
    ImageFile{AppImage::GroupForeign, "group-foreign.svg"},
    ImageFile{AppImage::SaveAndClose, "menu-save-close.svg"},
    ImageFile{AppImage::Active, "menu-active.svg"},
    ImageFile{AppImage::Exit, "menu-exit.svg"},
    ImageFile{AppImage::Language, "menu-language.svg"},
    ImageFile{AppImage::Design, "menu-design.svg"},
    ImageFile{AppImage::Info, "menu-info.svg"},
    ImageFile{AppImage::TrayInactive, "tray-inactive.svg"},
    ImageFile{AppImage::TrayActive, "tray-active.svg"},
    ImageFile{AppImage::Program, "adrelon.svg"},
};

void EnsureResources() {
    // A function-local static is initialised exactly once, even with concurrent callers, so
    // Q_INIT_RESOURCE is never repeated.
    static const bool done = (InitAppIconResources(), true);
    (void)done;
}

// One frame of the run animation: the active disc with its rim arrows turned by angle. Each
// size is rendered once; the animation then only hands out the finished pictures.
class TrayFrameEngine : public QIconEngine {
public:
    explicit TrayFrameEngine(qreal angle) : angle_(angle) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Renders at device pixels and then tags the pixmap with the ratio so drawPixmap scales it
        // back to the logical rect. For example, a 16×16 rect on a 2.0-ratio screen asks for
        // 32×32.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap frame = pixmap(rect.size() * ratio, mode, state);
        frame.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, frame);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // Only Disabled changes the picture, so Normal, Active and Selected at one size share a
        // single cache entry and render once.
        const auto key = std::make_tuple(size.width(), size.height(), mode == QIcon::Disabled);
        if (const auto found = rendered_.find(key); found != rendered_.end()) return found->second;
        return rendered_.emplace(key, Render(size, mode == QIcon::Disabled)).first->second;
    }

    // The copy takes the rendered cache along with the angle.
    QIconEngine* clone() const override { return new TrayFrameEngine(*this); }

private:
    QPixmap Render(const QSize& size, bool disabled) const {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (disabled) painter.setOpacity(0.5);
        const QRectF area(QPointF(0, 0), QSizeF(size));
        // The disc is drawn unturned first; the orbit is then drawn with the painter rotated about
        // the centre, so only the rim arrows move.
        QSvgRenderer(AppImagePath(AppImage::TrayActive)).render(&painter, area);
        painter.translate(area.center());
        painter.rotate(angle_);
        painter.translate(-area.center());
        QSvgRenderer(QStringLiteral(":/icons/tray-orbit.svg")).render(&painter, area);
        return pixmap;
    }

    qreal angle_;
    std::map<std::tuple<int, int, bool>, QPixmap> rendered_; // by width, height, disabled
};

} // namespace

QString AppImagePath(AppImage image) {
    for (const ImageFile& file : kFiles)
        if (file.Image == image) return QStringLiteral(":/icons/") + QString::fromLatin1(file.File);
    return {};
}

QIcon AppIcon(AppImage image) {
    EnsureResources();
    return QIcon(AppImagePath(image));
}

QIcon ImageList16(int index) {
    switch (index) {
    case 0: return AppIcon(AppImage::Connection);
    case 1: return AppIcon(AppImage::Settings);
    case 5: return AppIcon(AppImage::GroupSystem);
    case 6: return AppIcon(AppImage::GroupForbidden);
    case 7: return AppIcon(AppImage::GroupPersonal);
    case 8: return AppIcon(AppImage::GroupShared);
    case 9: return AppIcon(AppImage::GroupForeign);
    case 11: return AppIcon(AppImage::SaveAndClose);
    case 12: return AppIcon(AppImage::Active);
    case 14: return AppIcon(AppImage::Exit);
    default: return {};
    }
}

QIcon TrayFrameIcon(int index, int frames) {
    EnsureResources();
    // Index 0, negative indexes and a frame count below two all give the static inactive icon.
    if (index <= 0 || frames < 2) return AppIcon(AppImage::TrayInactive);
    // Frame 1 sits at 0 degrees. With frames 5, indexes 1 to 4 give 0, 90, 180 and 270, so
    // stepping from the last frame back to frame 1 continues the turn evenly.
    return QIcon(new TrayFrameEngine(360.0 * (index - 1) / (frames - 1)));
}

} // namespace adrelon::app
