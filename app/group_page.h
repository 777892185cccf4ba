#pragma once
// The page "Kontaktgruppe" of the settings window: the server's group tree under the root
// "Alle", from which the user chooses the group new contacts go into.

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/vyn_controls.h"

class QTreeWidgetItem;

namespace adrelon::app {

// One group of the server's list, as the tree needs it.
struct GroupEntry {
    int32_t Id = 0;
    int32_t ParentRef = 0;
    std::string Name;
    int32_t WorkSpace = 0; // wsSystem 0 ... wsForeign 4
};

class GroupPage : public QWidget {
    Q_OBJECT

public:
    // The least row height; rows grow with the font so that no text is clipped.
    static constexpr int kRowHeight = 22;
    // The data of the root "Alle".
    static constexpr int32_t kRootData = -1;

    explicit GroupPage(QWidget* parent = nullptr);

    // The chosen group; 0: "Alle".
    int32_t SelectedGroup() const { return selectedGroup_; }
    void SetSelectedGroup(int32_t group) { selectedGroup_ = group; }

    // Rebuilds the tree: "Alle", and after a successful refresh the groups under it, each
    // under the first node of its parent (depth first) or under "Alle"; then focuses the
    // chosen group when it is a system, personal or shared group, else "Alle" (which makes
    // the choice 0). After a failed refresh only "Alle" is left and the choice is kept.
    void FillGroupTree(bool success, const std::vector<GroupEntry>& groups);

    // The node data of item: -1 for "Alle", else the group's id.
    static int32_t NodeData(const QTreeWidgetItem& item);
    // The image index of a group's work space: 0..4 give 5..9, others -1.
    static int WorkSpaceImage(int32_t workSpace);

    ui::TVynTreeList* cxTLGroups = nullptr;

signals:
    // The header was clicked while sorted: the server's order is wanted again.
    void RefreshRequested();

protected:
    // A new skin or desktop palette gives the rows their colours anew.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Alternating rows in the skin's colours, or in shades of the list background.
    void ApplyRowColours();
    // kRowHeight, or what the bold font of the tree needs.
    int RowHeight() const;
    void cxTLGroupsFocusedNodeChanged();
    void cxTLGroupsColumnHeaderClick(int column);
    QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& caption, int32_t nodeData, int image);

    int32_t selectedGroup_ = 0;
    int headerClicks_ = 0; // the column's tag
    bool sorted_ = false;
    bool filling_ = false;
};

} // namespace adrelon::app
