#pragma once
// Where the status popup goes beside the tray, as a pure rule of geometry (the screens are
// given, nothing is asked of the desktop).
//
// With the tray icon's geometry (an XEmbed tray), the popup goes to the corner of the work
// area nearest to the icon, clear of the icon's row. A StatusNotifierItem host gives no
// geometry, only the point clicked: the panel is taken to lie along the screen edge nearest to
// that point, and the popup goes beside the point on the inner side of that edge (below it for
// a top panel, above it for a bottom panel, to its side for a left or right panel), reaching
// from the point towards the middle of the screen, whole on the work area.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace adrelon::app {

// A screen: all of it, and its work area (without the panels that reserve space).
struct ScreenArea {
    QRect Geometry;
    QRect Available;
};

// The gap between the popup and the icon or the point clicked.
inline constexpr int kPopupGap = 4;
// A point this close to the top or bottom of the work area is on a top or bottom panel even
// when a side is nearer (a tray in the corner of a horizontal panel).
inline constexpr int kPanelReach = 64;

// The popup's top left corner. icon: the tray icon's geometry, empty where unknown; click: the
// point clicked, used where the icon's geometry is empty; screens: the first is the primary
// one. Neither known: the bottom right corner of the primary screen's work area.
QPoint PopupPosition(const QRect& icon, const std::optional<QPoint>& click, const std::vector<ScreenArea>& screens,
                     const QSize& popup);

} // namespace adrelon::app
