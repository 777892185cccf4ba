/*
 * Every measurement and every paint lays the text out afresh through LayOut, so size and drawing
 * agree at any width. Once WrapTo has fixed a width (wrapWidth_ no longer -1), a new text or font
 * resizes the block at that width.
 */
#include "ui/plain_text_block.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace adrelon::ui {

PlainTextBlock::PlainTextBlock(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlainTextBlock::SetText(const QString& text) {
    text_ = text;
    // "\r\n" is replaced first, so that a Windows line end becomes one break and not two.
    text_.replace("\r\n", "\n");
    text_.replace('\r', '\n');
    setAccessibleName(text_);
    if (wrapWidth_ >= 0) WrapTo(wrapWidth_);
    update();
}

qreal PlainTextBlock::LayOut(QTextLayout& layout, qreal width) const {
    QString shown = text_;
    // Line separators keep the text in one paragraph, so a single layout places every line.
    shown.replace('\n', QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

int PlainTextBlock::NaturalWidth() const {
    QTextLayout layout;
    // At a width of 1e6 practically nothing wraps, so maximumWidth is the widest unwrapped line.
    LayOut(layout, 1e6);
    return static_cast<int>(std::ceil(layout.maximumWidth()));
}

int PlainTextBlock::HeightFor(int width) const {
    QTextLayout layout;
    return static_cast<int>(std::ceil(LayOut(layout, width)));
}

int PlainTextBlock::LinesFor(int width) const {
    QTextLayout layout;
    LayOut(layout, width);
    return layout.lineCount();
}

void PlainTextBlock::WrapTo(int width) {
    wrapWidth_ = width;
    setFixedSize(width, HeightFor(width));
}

QSize PlainTextBlock::sizeHint() const {
    const int width = wrapWidth_ >= 0 ? wrapWidth_ : NaturalWidth();
    return {width, HeightFor(width)};
}

void PlainTextBlock::paintEvent(QPaintEvent*) {
    QTextLayout layout;
    // The layout uses the widget's current width, which WrapTo has fixed when it was called.
    LayOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(0, 0));
}

void PlainTextBlock::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange && wrapWidth_ >= 0) WrapTo(wrapWidth_);
    QWidget::changeEvent(event);
}

} // namespace adrelon::ui
