/*
 * Shows the server's groups as a tree under one root node and remembers the chosen group's id
 * across refills. A click on the header sorts by name; the next click turns sorting off and asks
 * for a refresh. FillGroupTree rebuilds everything from a flat list of GroupEntry, hanging each
 * entry under the node whose data matches its ParentRef, or under the root when none does. The
 * filling_ flag keeps the current-item signal from overwriting selectedGroup_ while the tree is
 * rebuilt. Row colours come from the skin and are applied again whenever the application palette
 * changes.
 */
#include "app/group_page.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>

#include "app/app_icons.h"
#include "app/settings_texts.h"
#include "ui/skin.h"

namespace adrelon::app {
namespace {

// The group id (or kRootData for the root) is stored under the first user role, and the image
// index under the next.
constexpr int kDataRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// Sorted by the platform's text order.
class GroupItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        // Only the text of column 0 is compared.
        return QString::localeAwareCompare(text(0), other.text(0)) < 0;
    }
};

// Depth-first search that returns the first match; only nodes already added can be found, so a
// group listed before its parent lands under the root.
QTreeWidgetItem* FindNode(QTreeWidgetItem* node, int32_t data) {
    if (GroupPage::NodeData(*node) == data) return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QTreeWidgetItem* found = FindNode(node->child(i), data)) return found;
    return nullptr;
}

} // namespace

GroupPage::GroupPage(QWidget* parent) : QWidget(parent) {
    setObjectName("cxTabSheetGroups");
    cxTLGroups = new ui::TVynTreeList(this);
    cxTLGroups->setObjectName("cxTLGroups");
    cxTLGroups->setColumnCount(1);
    cxTLGroups->setHeaderLabels({QString::fromUtf8("Gruppen")});
    cxTLGroups->setRootIsDecorated(false);
    cxTLGroups->setUniformRowHeights(true);
    cxTLGroups->setAlternatingRowColors(true);
    cxTLGroups->setExpandsOnDoubleClick(false);
    cxTLGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTLGroups->setTextElideMode(Qt::ElideRight);
    cxTLGroups->setIconSize(QSize(16, 16));
    cxTLGroups->header()->setStretchLastSection(true);
    cxTLGroups->header()->setSectionsMovable(false);
    cxTLGroups->header()->setSectionsClickable(true);
    cxTLGroups->header()->setSortIndicatorShown(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(cxTLGroups);

    connect(cxTLGroups, &QTreeWidget::currentItemChanged, this, [this] {
        if (!filling_) cxTLGroupsFocusedNodeChanged();
    });
    // The root cannot be collapsed.
    connect(cxTLGroups, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (item == cxTLGroups->topLevelItem(0)) cxTLGroups->expandItem(item);
    });
    connect(cxTLGroups->header(), &QHeaderView::sectionClicked, this, &GroupPage::cxTLGroupsColumnHeaderClick);
    // Before any refresh the tree holds only the root, and no node is current.
    FillGroupTree(false, {});
    // Installed on the whole application, because the palette change is sent to qApp itself, not
    // to this page.
    qApp->installEventFilter(this);
}

// toInt gives 0 for an item with no data.
int32_t GroupPage::NodeData(const QTreeWidgetItem& item) { return item.data(0, kDataRole).toInt(); }

int GroupPage::WorkSpaceImage(int32_t workSpace) {
    // Workspaces 0 to 4 map to consecutive images starting at kImageGroupSystem (2 gives
    // kImageGroupSystem + 2); any other value gives -1, meaning no icon.
    return workSpace >= 0 && workSpace <= 4 ? kImageGroupSystem + workSpace : -1;
}

QTreeWidgetItem* GroupPage::AddNode(QTreeWidgetItem* parent, const QString& caption, int32_t nodeData, int image) {
    auto* item = parent ? new GroupItem(parent) : new GroupItem(cxTLGroups);
    item->setText(0, caption);
    item->setData(0, kDataRole, nodeData);
    item->setData(0, kImageRole, image);
    item->setToolTip(0, caption);
    // Every row gets the same height hint, in line with setUniformRowHeights.
    item->setSizeHint(0, QSize(0, RowHeight()));
    if (image >= 0) item->setIcon(0, ImageList16(image));
    // Personal, shared and foreign groups in bold.
    if (image == kImageGroupPersonal || image == kImageGroupShared || image == kImageGroupForeign) {
        QFont font = cxTLGroups->font();
        font.setBold(true);
        item->setFont(0, font);
    }
    return item;
}

int GroupPage::RowHeight() const {
    QFont bold = cxTLGroups->font();
    bold.setBold(true);
    constexpr int kPadding = 6; // the item's frame and margins
    // The row height is the largest of kRowHeight, the bold font's height plus 6, and the icon
    // height plus 6 (16 + 6 = 22).
    return std::max({kRowHeight, QFontMetrics(bold).height() + kPadding, cxTLGroups->iconSize().height() + kPadding});
}

bool GroupPage::eventFilter(QObject* watched, QEvent* event) {
    // The application tells itself of a new palette (a skin, or the desktop's own).
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) ApplyRowColours();
    return QWidget::eventFilter(watched, event);
}

void GroupPage::ApplyRowColours() {
    const ui::SkinController* skins = ui::SkinController::Instance();
    // Without both skin colours the palette stays as it is.
    if (!skins || !skins->OddRowColor().isValid() || !skins->EvenRowColor().isValid()) return;
    QPalette palette = cxTLGroups->palette();
    palette.setColor(QPalette::Base, skins->OddRowColor());
    palette.setColor(QPalette::AlternateBase, skins->EvenRowColor());
    cxTLGroups->setPalette(palette);
}

void GroupPage::FillGroupTree(bool success, const std::vector<GroupEntry>& groups) {
    ApplyRowColours();
    filling_ = true;
    // Painting is off during the rebuild and filling_ is set, so the clear and the many inserts
    // neither repaint nor change selectedGroup_.
    cxTLGroups->setUpdatesEnabled(false);
    cxTLGroups->clear();
    QTreeWidgetItem* root = AddNode(nullptr, QString::fromStdString(Tr(kAllGroups)), kRootData, kImageGroupSystem);
    QTreeWidgetItem* focus = root;
    if (success) {
        for (const GroupEntry& group : groups) {
            QTreeWidgetItem* parent = FindNode(root, group.ParentRef);
            if (!parent) parent = root;
            QTreeWidgetItem* node =
                AddNode(parent, QString::fromStdString(group.Name), group.Id, WorkSpaceImage(group.WorkSpace));
            // Only workspaces 0, 2 and 3 can take the focus; a saved id in another workspace
            // leaves the focus on the root.
            const bool choosable = group.WorkSpace == 0 || group.WorkSpace == 2 || group.WorkSpace == 3;
            if (choosable && group.Id == selectedGroup_) focus = node;
        }
    }
    // The sort survives refills for as long as sorted_ is set.
    if (sorted_) cxTLGroups->sortItems(0, Qt::AscendingOrder);
    cxTLGroups->expandAll();
    cxTLGroups->setUpdatesEnabled(true);
    filling_ = false;
    if (!success) {
        // Nothing to choose from: the choice stays as it was, and no node claims it.
        cxTLGroups->setCurrentItem(nullptr);
        cxTLGroups->clearSelection();
        return;
    }
    cxTLGroups->setCurrentItem(focus);
    cxTLGroups->scrollToItem(focus);
    // Called directly as well, so selectedGroup_ is recomputed even when setting the current item
    // emits no change.
    cxTLGroupsFocusedNodeChanged();
}

void GroupPage::cxTLGroupsFocusedNodeChanged() {
    const QTreeWidgetItem* item = cxTLGroups->currentItem();
    // Any node whose data is not positive clears the choice to 0.
    selectedGroup_ = item && NodeData(*item) > 0 ? NodeData(*item) : 0;
}

void GroupPage::cxTLGroupsColumnHeaderClick(int column) {
    if (column != 0) return;
    // A second click while sorted turns sorting off; the server's order is no longer in the tree,
    // so a refetch is requested instead.
    if (sorted_ && headerClicks_ > 0) {
        sorted_ = false;
        headerClicks_ = 0;
        cxTLGroups->header()->setSortIndicatorShown(false);
        emit RefreshRequested();
        return;
    }
    // headerClicks_ is reset only on the unsorting path.
    ++headerClicks_;
    sorted_ = true;
    cxTLGroups->header()->setSortIndicatorShown(true);
    cxTLGroups->header()->setSortIndicator(0, Qt::AscendingOrder);
    cxTLGroups->sortItems(0, Qt::AscendingOrder);
}

} // namespace adrelon::app
