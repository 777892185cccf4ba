/*
 * Draws the toolbar's caption, in bold while SkinController::Instance reports an active skin.
 * sizeHint always reserves the bold caption's width. A font or style change makes the widget ask
 * its layout for a new size.
 */
#include "ui/vyn_baritem.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "ui/skin.h"

namespace adrelon::ui {

TdxBarKalmirodeLogo::TdxBarKalmirodeLogo(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    setObjectName("dxBarKalmirodeLogo");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QFont TdxBarKalmirodeLogo::CaptionFont() const {
    QFont captionFont = font();
    const SkinController* skins = SkinController::Instance();
    // Without a controller the caption keeps the widget's regular weight.
    captionFont.setBold(skins && skins->SkinsOn());
    return captionFont;
}

QSize TdxBarKalmirodeLogo::sizeHint() const {
    const QFontMetrics metrics(CaptionFont());
    // Room for the bold caption either way, so switching skins does not move the bar.
    QFont bold = font();
    bold.setBold(true);
    const int width = QFontMetrics(bold).horizontalAdvance(caption_);
    // With a bold width of 90 and a regular one of 84, the width is 2 * 6 + 90 = 102.
    return {2 * kTextIndent + std::max(width, metrics.horizontalAdvance(caption_)),
            std::max(kDefaultHeight, metrics.height() + 4)};
}

void TdxBarKalmirodeLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(CaptionFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(kTextIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     caption_);
}

void TdxBarKalmirodeLogo::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Both changes alter the caption's metrics, so the layout must query sizeHint again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateGeometry();
}

} // namespace adrelon::ui
