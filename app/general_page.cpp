/*
 * Builds the general settings page and the spin box it uses for the interval, moves GlobalSettings
 * and the autostart flag into and out of the controls, and shows what the last run did.
 * ShowLastRun turns a summary into text lines and a table of waiting records through LastRunLines
 * and LastRunWaitingRows. It then gives the spare height either to the last-run box or to the
 * trailing spacer, depending on whether the table is shown. FitWaitingList keeps that table at
 * least three rows tall and runs again on font or style changes. The constructor ends with
 * ShowLastRun(std::nullopt), so the box has text before any Fill.
 */
#include "app/general_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidgetItem>

#include <algorithm>
#include <limits>

#include "app/program_texts.h"
#include "app/settings_texts.h"

namespace adrelon::app {
namespace {

QLabel* NamedLabel(const char* name, const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    return label;
}

} // namespace

LargeStepSpinBox::LargeStepSpinBox(int largeStep, QWidget* parent) : QSpinBox(parent), largeStep_(largeStep) {}

void LargeStepSpinBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // With the interval's step of 60 one page is an hour of minutes; stepBy still keeps the
        // value within the range. Other keys keep QSpinBox's behaviour.
        stepBy(event->key() == Qt::Key_PageUp ? largeStep_ : -largeStep_);
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

GeneralPage::GeneralPage(QWidget* parent) : QWidget(parent) {
    setObjectName("cxTabSheetSettings");
    auto* grid = new QGridLayout;
    grid->setColumnStretch(2, 1);

    cxSpinEditInterval = new LargeStepSpinBox(kIntervalLargeStep, this);
    cxSpinEditInterval->setObjectName("cxSpinEditInterval");
    // The upper bound, INT32_MAX / 60, keeps the value times 60 within int32_t.
    cxSpinEditInterval->setRange(sync::kMinInterval, std::numeric_limits<int32_t>::max() / 60);
    QLabel* interval = NamedLabel("cxLabelInterval", "&Intervall für Synchronisierung:", this);
    interval->setBuddy(cxSpinEditInterval);
    grid->addWidget(interval, 0, 0);
    grid->addWidget(cxSpinEditInterval, 0, 1);
    grid->addWidget(NamedLabel("cxLabelIntervalUnit", "Minuten", this), 0, 2);

    cxSpinEditBlockSize = new QSpinBox(this);
    cxSpinEditBlockSize->setObjectName("cxSpinEditBlockSize");
    cxSpinEditBlockSize->setRange(sync::kMinBlockSize, std::numeric_limits<int32_t>::max());
    QLabel* blockSize = NamedLabel("cxLabelBlockSize", "&Max. Kontakte pro Durchlauf:", this);
    blockSize->setBuddy(cxSpinEditBlockSize);
    grid->addWidget(blockSize, 1, 0);
    grid->addWidget(cxSpinEditBlockSize, 1, 1);
    grid->addWidget(NamedLabel("cxLabelBlockSizeHint", "(0 für alle Kontakte)", this), 1, 2);

    cxCheckBoxAutoActivate =
        new QCheckBox(QString::fromUtf8("S&ynchronisation nach dem Programmstart sofort aktivieren"), this);
    cxCheckBoxAutoActivate->setObjectName("cxCheckBoxAutoActivate");
    cxCheckBoxAutoStart =
        new QCheckBox(QString::fromUtf8("Programm nach der Benut&zeranmeldung automatisch starten (Autostart)"), this);
    cxCheckBoxAutoStart->setObjectName("cxCheckBoxAutoStart");
    cxCheckBoxReset =
        new QCheckBox(QString::fromUtf8("Synchronisation zurücksetzen und alle Kontakte erneut importieren"), this);
    cxCheckBoxReset->setObjectName("cxCheckBoxReset");

    lastRun_ = new QGroupBox(QString::fromUtf8("Letzter Abgleich"), this);
    lastRun_->setObjectName("cxGroupBoxLastRun");
    LastRunText = new QLabel(lastRun_);
    LastRunText->setObjectName("LastRunText"); // filled by code, no caption to translate
    // Plain text, so a summary line containing markup characters is shown as typed rather than
    // read as rich text.
    LastRunText->setTextFormat(Qt::PlainText);
    LastRunText->setWordWrap(true);
    LastRunText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LastRunWaiting = new ui::TVynTreeList(lastRun_);
    LastRunWaiting->setObjectName("LastRunWaiting"); // headers filled by code
    LastRunWaiting->setColumnCount(3);
    LastRunWaiting->setRootIsDecorated(false);
    LastRunWaiting->setAlternatingRowColors(true);
    LastRunWaiting->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LastRunWaiting->setSelectionMode(QAbstractItemView::SingleSelection);
    LastRunWaiting->setTextElideMode(Qt::ElideRight);
    LastRunWaiting->header()->setSectionsMovable(false);
    LastRunWaiting->header()->setStretchLastSection(true);
    LastRunWaiting->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    LastRunWaiting->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Hidden until ShowLastRun finds records to list.
    LastRunWaiting->hide();
    auto* lastRunLayout = new QVBoxLayout(lastRun_);
    lastRunLayout->addWidget(LastRunText);
    lastRunLayout->addWidget(LastRunWaiting, 1);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(8);
    layout_->addLayout(grid);
    layout_->addSpacing(6);
    layout_->addWidget(cxCheckBoxAutoActivate);
    layout_->addWidget(cxCheckBoxAutoStart);
    layout_->addSpacing(6);
    layout_->addWidget(cxCheckBoxReset);
    layout_->addSpacing(6);
    layout_->addWidget(lastRun_);
    layout_->addStretch(1);
    ShowLastRun(std::nullopt);
}

void GeneralPage::changeEvent(QEvent* event) {
    // The base handler runs first, so the list is measured with the new font or style already
    // applied.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitWaitingList();
}

void GeneralPage::FitWaitingList() {
    if (!LastRunWaiting) return;
    const int rows = 3;
    // Example: a header of 24, rows of 20 and a frame of 1 give a minimum height of 24 + 3·20 +
    // 2·1 = 86.
    const int row = std::max(LastRunWaiting->fontMetrics().height(), LastRunWaiting->sizeHintForRow(0));
    LastRunWaiting->setMinimumHeight(LastRunWaiting->header()->sizeHint().height() + rows * row +
                                     2 * LastRunWaiting->frameWidth());
}

void GeneralPage::Fill(const sync::GlobalSettings& global, bool autostart) {
    cxSpinEditInterval->setValue(global.Interval);
    cxSpinEditBlockSize->setValue(global.BlockSize);
    cxCheckBoxAutoActivate->setChecked(global.AutoActivate);
    cxCheckBoxAutoStart->setChecked(autostart);
    // The reset box is always cleared, so a reset has to be chosen anew each time the settings are
    // filled.
    cxCheckBoxReset->setChecked(false);
}

// Autostart and the reset box are not written here; callers read them through Autostart() and
// ResetRequested().
void GeneralPage::Collect(sync::GlobalSettings& global) const {
    global.Interval = cxSpinEditInterval->value();
    global.BlockSize = cxSpinEditBlockSize->value();
    global.AutoActivate = cxCheckBoxAutoActivate->isChecked();
}

void GeneralPage::ShowLastRun(const std::optional<sync::RunSummary>& summary) {
    QStringList lines;
    for (const std::string& line : LastRunLines(summary)) lines << QString::fromStdString(line);
    LastRunText->setText(lines.join('\n'));

    // The headers are set on each call, so they follow the current translation; the column count
    // of 3 comes from the constructor.
    LastRunWaiting->setHeaderLabels({QString::fromStdString(Tr(kLastRunWaitingKind)),
                                     QString::fromStdString(Tr(kLastRunWaitingKey)),
                                     QString::fromStdString(Tr(kLastRunWaitingMessage))});
    LastRunWaiting->clear();
    QList<QTreeWidgetItem*> items;
    for (const WaitingRow& row : LastRunWaitingRows(summary)) {
        const QString message = QString::fromStdString(row.Message);
        auto* item = new QTreeWidgetItem(
            {QString::fromStdString(row.Kind), QString::number(row.Key), QString(message).replace('\n', ' ')});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(2, message);
        items << item;
    }
    LastRunWaiting->addTopLevelItems(items);
    const bool shown = !items.isEmpty();
    LastRunWaiting->setVisible(shown);
    // With the list the box takes the page's free height; without it the box keeps to its text.
    layout_->setStretchFactor(lastRun_, shown ? 1 : 0);
    // The last item of layout_ is the stretch added at the end of the constructor; it takes the
    // spare height only while the list is hidden.
    layout_->setStretch(layout_->count() - 1, shown ? 0 : 1);
    FitWaitingList();
}

} // namespace adrelon::app
