#include "app/popup_placement.h"

#include <algorithm>

namespace adrelon::app {
namespace {

enum class Edge { Top, Bottom, Left, Right };

// The screen that shows point; else the primary one.
const ScreenArea& ScreenOf(const QPoint& point, const std::vector<ScreenArea>& screens) {
    for (const ScreenArea& screen : screens)
        if (screen.Geometry.contains(point)) return screen;
    return screens.front();
}

// The edge of the work area whose panel holds point.
Edge PanelEdge(const QPoint& point, const QRect& area) {
    // On a panel that reserves space: the point lies beyond its edge of the work area.
    if (point.y() < area.top()) return Edge::Top;
    if (point.y() > area.bottom()) return Edge::Bottom;
    if (point.x() < area.left()) return Edge::Left;
    if (point.x() > area.right()) return Edge::Right;
    const int top = point.y() - area.top();
    const int bottom = area.bottom() - point.y();
    const int left = point.x() - area.left();
    const int right = area.right() - point.x();
    const int vertical = std::min(top, bottom);
    if (vertical <= kPanelReach || vertical <= std::min(left, right)) return top <= bottom ? Edge::Top : Edge::Bottom;
    return left <= right ? Edge::Left : Edge::Right;
}

// From position along an axis, towards the middle: starts at position in the first half,
// ends there in the second; then moved whole into [first, last].
int Along(int position, int length, int first, int last) {
    const int middle = (first + last) / 2;
    const int start = position <= middle ? position : position - length + 1;
    return std::clamp(start, first, std::max(first, last - length + 1));
}

QPoint BesideClick(const QPoint& click, const QRect& area, const QSize& popup) {
    const int w = popup.width();
    const int h = popup.height();
    const int bottomMost = std::max(area.top(), area.bottom() - h + 1);
    const int rightMost = std::max(area.left(), area.right() - w + 1);
    switch (PanelEdge(click, area)) {
    case Edge::Top:
        return {Along(click.x(), w, area.left(), area.right()),
                std::clamp(click.y() + kPopupGap, area.top(), bottomMost)};
    case Edge::Bottom:
        return {Along(click.x(), w, area.left(), area.right()),
                std::clamp(click.y() - kPopupGap - h + 1, area.top(), bottomMost)};
    case Edge::Left:
        return {std::clamp(click.x() + kPopupGap, area.left(), rightMost),
                Along(click.y(), h, area.top(), area.bottom())};
    case Edge::Right:
        return {std::clamp(click.x() - kPopupGap - w + 1, area.left(), rightMost),
                Along(click.y(), h, area.top(), area.bottom())};
    }
    return area.topLeft();
}

QPoint NearIcon(const QRect& icon, const QRect& area, const QSize& size) {
    const QPoint at = icon.center();
    // The corner of the work area nearest to the tray icon.
    const int x = at.x() < area.center().x() ? area.left() : area.right() - size.width() + 1;
    int y = at.y() < area.center().y() ? area.top() : area.bottom() - size.height() + 1;
    // A panel that reserves no space of the work area: keep clear of the icon's row.
    if (QRect(QPoint(x, y), size).intersects(icon))
        y = at.y() < area.center().y() ? icon.bottom() + kPopupGap : icon.top() - size.height() - kPopupGap;
    return {x, y};
}

} // namespace

QPoint PopupPosition(const QRect& icon, const std::optional<QPoint>& click, const std::vector<ScreenArea>& screens,
                     const QSize& popup) {
    if (screens.empty()) return {};
    if (icon.isValid()) return NearIcon(icon, ScreenOf(icon.center(), screens).Available, popup);
    if (click) return BesideClick(*click, ScreenOf(*click, screens).Available, popup);
    const QRect& area = screens.front().Available;
    return {area.right() - popup.width() + 1, area.bottom() - popup.height() + 1};
}

} // namespace adrelon::app
