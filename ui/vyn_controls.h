#pragma once
// Controls of the UI kit: a panel with painted styles and a caption that can set its height,
// and a tree list that draws its node images centred.

#include <QFrame>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <string_view>

namespace adrelon::ui {

enum class PanelStyle { Default, Simple, ButtonPanel, ColoredPanel, FormContent };

// Which edges of a panel carry a one-pixel line.
enum PanelEdge : int { EdgeLeft = 1, EdgeTop = 2, EdgeRight = 4, EdgeBottom = 8 };

class TVynPanel : public QFrame {
    Q_OBJECT

public:
    // Space between the caption and the panel's edges.
    static constexpr int kCaptionMargin = 3;

    explicit TVynPanel(QWidget* parent = nullptr);

    // A style other than Default also paints without erasing and double-buffered.
    void SetStyle(PanelStyle style);
    PanelStyle Style() const { return style_; }
    void SetEdges(int edges);
    int Edges() const { return edges_; }
    void SetCaption(const QString& caption);
    QString Caption() const { return caption_; }
    void SetAlignment(Qt::Alignment alignment);
    // While set, the height follows the caption, word-wrapped to the width: text height + 6,
    // + 1 for a top and + 1 for a bottom edge; an empty caption gives 0.
    void SetAutoAdjustHeight(bool on);
    bool AutoAdjustHeight() const { return autoAdjustHeight_; }
    bool EraseBackground() const { return eraseBackground_; }

    // The fill colour of a style: the skin's colour of it, else the panel's own.
    QColor FillColour() const;

signals:
    void EnabledChanged(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AdjustHeight();
    QRect CaptionRect() const;

    PanelStyle style_ = PanelStyle::Default;
    int edges_ = 0;
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool autoAdjustHeight_ = false;
    bool eraseBackground_ = true;
    bool adjusting_ = false;
};

// Where a node image of size image goes in cell: centred, horizontally at (left + right -
// width + 1) / 2 and vertically at (top + bottom - height) / 2, right and bottom counted
// past the cell's last pixel. Empty for an empty image.
QRect CentredImageRect(const QRect& cell, const QSize& image);

// A tree list whose node images are drawn centred in their cells.
class TVynTreeList : public QTreeWidget {
    Q_OBJECT

public:
    explicit TVynTreeList(QWidget* parent = nullptr);
};

} // namespace adrelon::ui
