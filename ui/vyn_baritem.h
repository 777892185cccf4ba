#pragma once
// The toolbar's logo item: the program's name, 6 pixels in from the left, vertically
// centred on one line, in bold while a skin is in use.

#include <QString>
#include <QWidget>

namespace adrelon::ui {

class TdxBarKalmirodeLogo : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTextIndent = 6;
    static constexpr int kDefaultHeight = 24;

    explicit TdxBarKalmirodeLogo(const QString& caption, QWidget* parent = nullptr);

    const QString& Caption() const { return caption_; }
    // The font the caption is drawn in.
    QFont CaptionFont() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString caption_;
};

} // namespace adrelon::ui
