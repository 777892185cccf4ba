// The UI kit's controls: the panel's caption height and colours, the page control's tab drag.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <fstream>

#include "common/files.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"
#include "ui/skin.h"
#include "ui/vyn_controls.h"
#include "ui/vyn_pagecontrol.h"

namespace adrelon::uitest {
namespace {

using adrelon::ui::PanelStyle;
using adrelon::ui::TVynPageControl;
using adrelon::ui::TVynPanel;

// Checks TVynPanel's caption height, fill colour and enabled signal, CentredImageRect with the
// tree list's painting, and TVynPageControl's tab dragging, all through public calls and simulated
// mouse input. The panel tests set a style, caption, edges or skin and read back the height, the
// fill colour or the EnabledChanged signal. The page-control fixture builds three tabs A, B and C,
// enables moving, shows the control and waits for it to be exposed, so that presses and moves can
// land on the real tab centres. Order() joins the tab texts, so a reorder reads as a string such
// as "BCA".
TEST(PanelTest, TheCaptionSetsTheHeightWithItsEdges) {
    TVynPanel panel;
    panel.resize(400, 50);
    panel.SetStyle(PanelStyle::Simple);
    EXPECT_FALSE(panel.EraseBackground());
    // Heights are measured against the font's own line height, so the expectations hold for any
    // font; each edge mask only adds a fixed number of pixels.
    const int line = panel.fontMetrics().height();
    struct Case {
        int edges;
        int extra;
    };
    // None of the edges gives line + 6, the top alone gives 7 and all four give 8, while left plus
    // right still gives 6, so in these cases only the top and bottom edges add height, one pixel
    // each.
    const Case cases[] = {
        {adrelon::ui::EdgeLeft | adrelon::ui::EdgeTop | adrelon::ui::EdgeRight | adrelon::ui::EdgeBottom, 8},
        {0, 6},
        {adrelon::ui::EdgeTop, 7},
        {adrelon::ui::EdgeLeft | adrelon::ui::EdgeRight, 6}};
    panel.SetCaption("Eine Zeile");
    // Auto adjust is switched on after the caption is set, and the loop then expects each SetEdges
    // call on its own to bring the height up to date.
    panel.SetAutoAdjustHeight(true);
    for (const Case& c : cases) {
        panel.SetEdges(c.edges);
        EXPECT_EQ(panel.height(), line + c.extra) << "edges " << c.edges;
    }
    // Twenty copies of the sentence are far wider than 400 pixels, so the caption must wrap and
    // take more than two lines.
    panel.SetCaption(QString("Ein langer Text, der umbricht. ").repeated(20));
    EXPECT_GT(panel.height(), 2 * line) << "a wrapped caption takes its lines";
    // An empty caption collapses the panel to zero height, even with auto adjust still on.
    panel.SetCaption(QString());
    EXPECT_EQ(panel.height(), 0) << "no caption, no height";
}

TEST(PanelTest, StylesTakeTheSkinsColourElseTheirOwn) {
    adrelon::testing::TempFolder folder;
    // The skin file holds a single PanelColor entry, so any colour that differs from the palette
    // can only have come from it once a SkinController applies the file.
    std::ofstream(folder.Path() + "KALMIRODE.skinres") << "[KALMIRODE]\nPanelColor=#123456\n";
    TVynPanel panel;
    panel.SetStyle(PanelStyle::ColoredPanel);
    const QColor own = panel.palette().color(QPalette::Window);
    // With no SkinController in existence, the ColoredPanel fill is the palette's Window colour.
    EXPECT_EQ(panel.FillColour(), own) << "no skin controller";
    adrelon::ui::SkinController skins;
    skins.ApplySkin(folder.Path(), "KALMIRODE.skinres", "KALMIRODE");
    EXPECT_EQ(panel.FillColour(), QColor("#123456"));
    panel.SetStyle(PanelStyle::ButtonPanel);
    // ButtonPanel looks up its own key, which the file does not have, so it falls back to the
    // palette even while the skin is on.
    EXPECT_EQ(panel.FillColour(), panel.palette().color(QPalette::Window)) << "the skin lacks PanelButtonColor";
    // An empty file name switches skinning off again, so the applied colours do not carry over
    // into later tests in the same process.
    skins.ApplySkin(folder.Path(), "", "");
}

TEST(PanelTest, ChangingEnabledIsTold) {
    TVynPanel panel;
    // The signal must fire exactly once for the change, carrying the new enabled state as its
    // first argument.
    QSignalSpy spy(&panel, &TVynPanel::EnabledChanged);
    panel.setEnabled(false);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
}

TEST(TreeListTest, NodeImagesSitInTheMiddleOfTheirCells) {
    struct Case {
        QRect cell;
        QSize image;
        QRect expected;
    };
    // From these cases, the spare width is split with its odd pixel on the left and the spare
    // height with its odd pixel at the bottom. In the second cell there are 5 spare columns, so x
    // is 10 + 3 = 13, and 3 spare rows, so y is 5 + 1 = 6. An empty image size yields an empty
    // QRect.
    const Case cases[] = {
        {QRect(0, 0, 20, 20), QSize(16, 16), QRect(2, 2, 16, 16)},
        {QRect(10, 5, 21, 19), QSize(16, 16), QRect(13, 6, 16, 16)}, // odd sizes: (10+31-16+1)/2, (5+24-16)/2
        {QRect(0, 0, 16, 16), QSize(16, 16), QRect(0, 0, 16, 16)},
        {QRect(0, 0, 10, 10), QSize(16, 16), QRect(-2, -3, 16, 16)}, // larger than its cell; halves toward 0
        {QRect(0, 0, 20, 20), QSize(0, 0), QRect()},                 // no image, nothing drawn
    };
    for (const Case& c : cases) EXPECT_EQ(adrelon::ui::CentredImageRect(c.cell, c.image), c.expected) << c.cell.x();

    adrelon::ui::TVynTreeList tree;
    auto* item = new QTreeWidgetItem(&tree, QStringList{"Alle"});
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    item->setIcon(0, QIcon(pixmap));
    tree.resize(200, 100);
    // grab() renders the widget into a pixmap, so this only shows that painting the iconed item
    // produced an image; no pixels are checked.
    EXPECT_FALSE(tree.grab().isNull()) << "the tree paints with its delegate";
}

class PageControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // addTab reparents each QLabel into the tab widget, so the fixture's pages_ owns them.
        for (const char* name : {"A", "B", "C"}) pages_.addTab(new QLabel(name), name);
        pages_.SetAllowMoveTabs(true);
        pages_.resize(400, 200);
        pages_.show();
        // Tab rectangles and synthetic mouse events are taken from a shown, exposed window, so the
        // test stops here rather than drag at positions that mean nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages_));
    }
    QTabBar* Bar() const { return pages_.tabBar(); }
    QPoint Centre(int index) const { return Bar()->tabRect(index).center(); }
    QString Order() const {
        QString order;
        for (int i = 0; i < pages_.count(); ++i) order += pages_.tabText(i);
        return order;
    }
    TVynPageControl pages_;
};

TEST_F(PageControlTest, ATabDraggedOntoAnotherTakesItsPlace) {
    // A, at index 0, is dragged onto the centre of C at index 2. The mark then sits after C, and
    // the release makes the order B C A.
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(0));
    QTest::mouseMove(Bar(), Centre(2));
    EXPECT_EQ(pages_.DropMarkIndex(), 2);
    EXPECT_TRUE(pages_.DropMarkAfter()) << "the mark sits after a tab behind the dragged one";
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, Centre(2));
    EXPECT_EQ(Order(), "BCA");
    // Releasing the button clears the drop mark back to -1.
    EXPECT_EQ(pages_.DropMarkIndex(), -1);

    // Now A sits at index 2 and is dragged onto B at index 0; the mark sits before B, so the
    // release restores A B C.
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(2));
    QTest::mouseMove(Bar(), Centre(0));
    EXPECT_FALSE(pages_.DropMarkAfter()) << "before a tab in front of the dragged one";
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, Centre(0));
    EXPECT_EQ(Order(), "ABC");
}

TEST_F(PageControlTest, ASmallMoveOrAReleaseOutsideTheTabsChangesNothing) {
    const QPoint start = Centre(0);
    QTest::mousePress(Bar(), Qt::LeftButton, {}, start);
    // A 2-pixel move stays below the drag threshold, so no mark appears and the release leaves the
    // order alone.
    QTest::mouseMove(Bar(), start + QPoint(2, 2));
    EXPECT_EQ(pages_.DropMarkIndex(), -1) << "2 pixels are no drag";
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, start + QPoint(2, 2));
    EXPECT_EQ(Order(), "ABC");

    QTest::mousePress(Bar(), Qt::LeftButton, {}, start);
    QTest::mouseMove(Bar(), Centre(1));
    // A point 40 pixels to the right of the last tab, on the same row, is outside every tab.
    // Moving there clears the mark that the move to tab 1 had set, and releasing there drops
    // nothing.
    const QPoint outside(Bar()->tabRect(2).right() + 40, Centre(2).y());
    QTest::mouseMove(Bar(), outside);
    EXPECT_EQ(pages_.DropMarkIndex(), -1);
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, outside);
    EXPECT_EQ(Order(), "ABC");
}

TEST_F(PageControlTest, WithoutAllowMoveTabsNothingMoves) {
    // SetUp had enabled moving, so turning it off here makes the press, move and release that
    // reorder tabs in the first test leave A B C.
    pages_.SetAllowMoveTabs(false);
    QTest::mousePress(Bar(), Qt::LeftButton, {}, Centre(0));
    QTest::mouseMove(Bar(), Centre(2));
    QTest::mouseRelease(Bar(), Qt::LeftButton, {}, Centre(2));
    EXPECT_EQ(Order(), "ABC");
}

} // namespace
} // namespace adrelon::uitest
