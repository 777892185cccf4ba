#pragma once
// A page control whose tabs the user may drag into a new order.

#include <QTabWidget>

namespace adrelon::ui {

class TVynPageControl : public QTabWidget {
    Q_OBJECT

public:
    // A press that moves no more than this many pixels in both directions is no drag.
    static constexpr int kDragThreshold = 2;

    explicit TVynPageControl(QWidget* parent = nullptr);

    void SetAllowMoveTabs(bool allow) { allowMoveTabs_ = allow; }
    bool AllowMoveTabs() const { return allowMoveTabs_; }
    // The tab a drop mark is shown at while a tab is dragged, or -1.
    int DropMarkIndex() const { return markIndex_; }
    // The mark sits after that tab (the dragged one comes from before it).
    bool DropMarkAfter() const { return markAfter_; }

signals:
    // A page was closed: the control and the page that was active.
    void Closed(QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearMark();

    bool allowMoveTabs_ = false;
    int dragIndex_ = -1;
    QPoint pressPoint_;
    int markIndex_ = -1;
    bool markAfter_ = false;
};

} // namespace adrelon::ui
