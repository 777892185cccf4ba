/*
 * Provides a panel that paints its own fill, edge lines and caption, and a tree list with centred
 * node images. TVynPanel keeps style, edges, caption, alignment and the auto-height flag. Each
 * setter that affects the caption's size calls AdjustHeight, as do resize and font changes.
 * paintEvent draws from FillColour and CaptionRect. TVynTreeList installs CentredImageDelegate,
 * which lets the style paint the item without its icon and then paints the icon at
 * CentredImageRect.
 */
#include "ui/vyn_controls.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "ui/skin.h"

namespace adrelon::ui {

// ----- TVynPanel ------------------------------------------------------------------------------

TVynPanel::TVynPanel(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

void TVynPanel::SetStyle(PanelStyle style) {
    style_ = style;
    // Returning to Default leaves the opaque attribute and eraseBackground_ as they were.
    if (style != PanelStyle::Default) {
        eraseBackground_ = false;
        setAttribute(Qt::WA_OpaquePaintEvent, true);
    }
    update();
}

void TVynPanel::SetEdges(int edges) {
    edges_ = edges;
    AdjustHeight();
    update();
}

void TVynPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    AdjustHeight();
    update();
}

void TVynPanel::SetAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

void TVynPanel::SetAutoAdjustHeight(bool on) {
    autoAdjustHeight_ = on;
    AdjustHeight();
}

QColor TVynPanel::FillColour() const {
    const QColor own = palette().color(QPalette::Window);
    const char* name = nullptr;
    switch (style_) {
    case PanelStyle::ButtonPanel: name = "PanelButtonColor"; break;
    case PanelStyle::ColoredPanel: name = "PanelColor"; break;
    case PanelStyle::FormContent: name = "Form.FormContent"; break;
    // Default and Simple use the panel's own Window colour.
    default: return own;
    }
    const SkinController* skins = SkinController::Instance();
    return skins ? skins->SkinColor(name, own) : own;
}

QRect TVynPanel::CaptionRect() const {
    QRect area = rect().adjusted((edges_ & EdgeLeft) ? 1 : 0, (edges_ & EdgeTop) ? 1 : 0, (edges_ & EdgeRight) ? -1 : 0,
                                 (edges_ & EdgeBottom) ? -1 : 0);
    // A 100x40 panel with all edges: 98x38 at (1,1) inside the lines, then 92x29 at (4,4); the
    // bottom margin is doubled.
    return area.adjusted(kCaptionMargin, kCaptionMargin, -kCaptionMargin, -2 * kCaptionMargin);
}

void TVynPanel::AdjustHeight() {
    // setFixedHeight can deliver a resize that calls back in here; adjusting_ stops the re-entry.
    if (!autoAdjustHeight_ || adjusting_) return;
    adjusting_ = true;
    int height = 0;
    if (!caption_.isEmpty()) {
        const int width = std::max(1, this->width() - 2 * kCaptionMargin);
        const QRect text =
            fontMetrics().boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | alignment_, caption_);
        // A caption 16 pixels high with top and bottom edges gives 16 + 6 + 2 = 24.
        height = text.height() + 2 * kCaptionMargin + ((edges_ & EdgeTop) ? 1 : 0) + ((edges_ & EdgeBottom) ? 1 : 0);
    }
    // An empty caption fixes the height at 0.
    setFixedHeight(height);
    adjusting_ = false;
}

void TVynPanel::paintEvent(QPaintEvent* event) {
    if (style_ == PanelStyle::Default) {
        QFrame::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), FillColour());
    painter.setPen(palette().color(QPalette::Mid));
    const QRect r = rect();
    if (edges_ & EdgeLeft) painter.drawLine(r.topLeft(), r.bottomLeft());
    if (edges_ & EdgeTop) painter.drawLine(r.topLeft(), r.topRight());
    if (edges_ & EdgeRight) painter.drawLine(r.topRight(), r.bottomRight());
    // The lines fall on the rect's last column and row, which CaptionRect excludes.
    if (edges_ & EdgeBottom) painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.setPen(palette().color(QPalette::WindowText));
    // The caption wraps only while the height follows it; otherwise it is clipped to one line.
    const int flags = static_cast<int>(alignment_) | (autoAdjustHeight_ ? Qt::TextWordWrap : Qt::TextSingleLine);
    painter.drawText(CaptionRect(), flags, caption_);
}

void TVynPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    AdjustHeight();
}

void TVynPanel::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Fires for every enabled change, including one inherited from the parent.
    if (event->type() == QEvent::EnabledChange) emit EnabledChanged(isEnabled());
    if (event->type() == QEvent::FontChange) AdjustHeight();
}

// ----- TVynTreeList ---------------------------------------------------------------------------

QRect CentredImageRect(const QRect& cell, const QSize& image) {
    if (image.isEmpty()) return {};
    const int right = cell.left() + cell.width(), bottom = cell.top() + cell.height();
    // A cell (0,0) 20x16 and a 16x16 image give left (0 + 20 - 16 + 1) / 2 = 2 and top 0.
    const int left = (cell.left() + right - image.width() + 1) / 2;
    const int top = (cell.top() + bottom - image.height()) / 2;
    return QRect(QPoint(left, top), image);
}

namespace {

// Paints an item as the style does, but its image centred in the image's cell.
class CentredImageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        // Fills in the index's icon, text and decoration size, which option alone lacks.
        initStyleOption(&item, index);
        const QIcon icon = item.icon;
        if (icon.isNull()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Taken while item still has its icon, so the style reports the decoration's real cell.
        const QRect cell = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, widget);
        // The style keeps the image's room (the text starts after it) but draws no image.
        item.icon = QIcon();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        // Centred by the view's decoration size, not the icon's own pixmap size.
        const QRect target = CentredImageRect(cell, item.decorationSize);
        if (!target.isEmpty()) icon.paint(painter, target, Qt::AlignCenter, QIcon::Normal);
    }
};

} // namespace

// The delegate is parented to the list and goes with it.
TVynTreeList::TVynTreeList(QWidget* parent) : QTreeWidget(parent) { setItemDelegate(new CentredImageDelegate(this)); }

} // namespace adrelon::ui
