// Where the status popup goes: beside the tray icon where the tray gives its geometry (XEmbed),
// beside the point clicked on the panel's inner side where it does not (StatusNotifierItem),
// for panels at each edge, reserving space or not, in the corners and on a second screen.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/popup_placement.h"

namespace adrelon::uitest {
namespace {

using adrelon::app::PopupPosition;
using adrelon::app::ScreenArea;

const QSize kPopup(506, 120);
const QRect kScreen(0, 0, 1024, 600);
// A second screen to the right of the first, with a bottom panel of 30 pixels.
const ScreenArea kSecond{QRect(1024, 0, 1280, 800), QRect(1024, 0, 1280, 770)};

struct Case {
    std::string name;
    QRect available; // of the primary screen
    QRect icon;
    std::optional<QPoint> click;
    QPoint expected;
    bool secondScreen = false;
};

TEST(PopupPlacementTest, ThePopupGoesBesideTheIconOrTheClickOnThePanelsInnerSide) {
    const std::vector<Case> cases = {
        // A StatusNotifierItem host: the point clicked only.
        {"top panel that reserves space", QRect(0, 28, 1024, 572), {}, QPoint(1010, 14), QPoint(505, 28)},
        {"top panel over the work area", kScreen, {}, QPoint(1010, 14), QPoint(505, 18)},
        {"top panel, left end", kScreen, {}, QPoint(5, 5), QPoint(5, 9)},
        {"top panel, last pixel", kScreen, {}, QPoint(1023, 0), QPoint(518, 4)},
        {"bottom panel that reserves space", QRect(0, 0, 1024, 570), {}, QPoint(1000, 585), QPoint(495, 450)},
        {"bottom panel over the work area, left end", kScreen, {}, QPoint(40, 590), QPoint(40, 467)},
        {"left panel that reserves space", QRect(40, 0, 984, 600), {}, QPoint(20, 500), QPoint(40, 381)},
        {"left panel over the work area, upper half", kScreen, {}, QPoint(10, 200), QPoint(14, 200)},
        {"right panel over the work area", kScreen, {}, QPoint(1015, 300), QPoint(506, 181)},
        {"right panel that reserves space", QRect(0, 0, 980, 600), {}, QPoint(1000, 100), QPoint(474, 100)},
        {"a corner belongs to the horizontal panel", kScreen, {}, QPoint(1015, 30), QPoint(510, 34)},
        {"second screen, bottom panel", kScreen, {}, QPoint(2200, 785), QPoint(1695, 650), true},
        // An XEmbed tray: the icon's geometry (the click is not needed then).
        {"icon at the top right", kScreen, QRect(1000, 3, 22, 22), QPoint(5, 500), QPoint(518, 28)},
        {"icon at the bottom left, panel reserves space", QRect(0, 0, 1024, 572), QRect(4, 575, 22, 22), std::nullopt,
         QPoint(0, 452)},
        {"icon on the second screen", kScreen, QRect(2280, 780, 22, 22), std::nullopt, QPoint(1798, 650), true},
        // Neither: the bottom right corner of the primary screen.
        {"nothing known", QRect(0, 0, 1024, 570), {}, std::nullopt, QPoint(518, 450)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScreenArea> screens{{kScreen, c.available}};
        if (c.secondScreen) screens.push_back(kSecond);
        const QPoint at = PopupPosition(c.icon, c.click, screens, kPopup);
        EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
        const QRect area = c.secondScreen ? kSecond.Available : c.available;
        EXPECT_TRUE(area.contains(QRect(at, kPopup))) << "whole on the work area";
        if (!c.icon.isValid() && c.click) EXPECT_FALSE(QRect(at, kPopup).contains(*c.click)) << "clear of the click";
        if (c.icon.isValid()) EXPECT_FALSE(QRect(at, kPopup).intersects(c.icon)) << "clear of the icon";
    }
}

} // namespace
} // namespace adrelon::uitest
