/*
 * Lets the user reorder tabs by dragging with the left mouse button while moving is allowed. An
 * event filter on the tab bar records the pressed tab, keeps a drop mark (index and side) while
 * the pointer is past the threshold over another tab, and moves the tab on release. ClearMark
 * drops the mark and the drag cursor.
 */
#include "ui/vyn_pagecontrol.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTabBar>

#include <cstdlib>

namespace adrelon::ui {

TVynPageControl::TVynPageControl(QWidget* parent) : QTabWidget(parent) {
    tabBar()->installEventFilter(this);
    connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) {
        // Closed is emitted while the page is still in the control, before removeTab takes it out.
        emit Closed(currentWidget());
        removeTab(index);
    });
}

void TVynPageControl::ClearMark() {
    if (markIndex_ < 0) return;
    markIndex_ = -1;
    tabBar()->unsetCursor();
    tabBar()->update();
}

bool TVynPageControl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tabBar() || !allowMoveTabs_) return QTabWidget::eventFilter(watched, event);
    QTabBar* bar = tabBar();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            dragIndex_ = bar->tabAt(mouse->position().toPoint());
            pressPoint_ = mouse->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        if (dragIndex_ < 0) break;
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        const int over = bar->tabAt(point);
        // Both axes must stay within kDragThreshold to count as near: a press at (10, 5) and a
        // pointer at (12, 7) is no drag, but at (13, 5) it is.
        const bool near = std::abs(point.x() - pressPoint_.x()) <= kDragThreshold &&
                          std::abs(point.y() - pressPoint_.y()) <= kDragThreshold;
        if (over < 0 || near || over == dragIndex_) {
            ClearMark();
            break;
        }
        markIndex_ = over;
        // Dragging tab 1 over tab 3 puts the mark after tab 3; dragging it over tab 0 puts the
        // mark before tab 0.
        markAfter_ = over > dragIndex_;
        bar->setCursor(Qt::DragMoveCursor);
        bar->update();
        break;
    }
    case QEvent::MouseButtonRelease: {
        if (dragIndex_ < 0) break;
        const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
        const int over = bar->tabAt(point);
        const bool near = std::abs(point.x() - pressPoint_.x()) <= kDragThreshold &&
                          std::abs(point.y() - pressPoint_.y()) <= kDragThreshold;
        if (over >= 0 && !near && over != dragIndex_) bar->moveTab(dragIndex_, over);
        dragIndex_ = -1;
        ClearMark();
        break;
    }
    default: break;
    }
    // The event always goes on to the tab bar, so a press still selects the tab under it.
    return QTabWidget::eventFilter(watched, event);
}

} // namespace adrelon::ui
