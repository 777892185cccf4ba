#pragma once
// A block of plain text that wraps at word boundaries and, for a word wider than its line,
// anywhere, so that nothing is ever cut. Markup is shown as written: "<b>" stays "<b>".

#include <QString>
#include <QWidget>

class QTextLayout;

namespace adrelon::ui {

class PlainTextBlock : public QWidget {
    Q_OBJECT

public:
    explicit PlainTextBlock(QWidget* parent = nullptr);

    void SetText(const QString& text);
    const QString& Text() const { return text_; }
    // The width of the widest line when nothing is wrapped.
    int NaturalWidth() const;
    // The height the text needs when wrapped at width.
    int HeightFor(int width) const;
    // The number of lines the text takes when wrapped at width.
    int LinesFor(int width) const;
    // Gives the block the fixed width and the height the text needs at it.
    void WrapTo(int width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out into layout at width; returns the height.
    qreal LayOut(QTextLayout& layout, qreal width) const;

    QString text_;
    int wrapWidth_ = -1;
};

} // namespace adrelon::ui
