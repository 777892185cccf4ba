#include "app/general_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <limits>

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

    auto* lastRun = new QGroupBox(QString::fromUtf8("Letzter Abgleich"), this);
    lastRun->setObjectName("cxGroupBoxLastRun");
    LastRunText = new QLabel(lastRun);
    LastRunText->setObjectName("LastRunText"); // filled by code, no caption to translate
    LastRunText->setTextFormat(Qt::PlainText);
    LastRunText->setWordWrap(true);
    LastRunText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* lastRunLayout = new QVBoxLayout(lastRun);
    lastRunLayout->addWidget(LastRunText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addWidget(cxCheckBoxAutoActivate);
    layout->addWidget(cxCheckBoxAutoStart);
    layout->addSpacing(6);
    layout->addWidget(cxCheckBoxReset);
    layout->addSpacing(6);
    layout->addWidget(lastRun);
    layout->addStretch(1);
    ShowLastRun(std::nullopt);
}

void GeneralPage::Fill(const sync::GlobalSettings& global, bool autostart) {
    cxSpinEditInterval->setValue(global.Interval);
    cxSpinEditBlockSize->setValue(global.BlockSize);
    cxCheckBoxAutoActivate->setChecked(global.AutoActivate);
    cxCheckBoxAutoStart->setChecked(autostart);
    cxCheckBoxReset->setChecked(false);
}

void GeneralPage::Collect(sync::GlobalSettings& global) const {
    global.Interval = cxSpinEditInterval->value();
    global.BlockSize = cxSpinEditBlockSize->value();
    global.AutoActivate = cxCheckBoxAutoActivate->isChecked();
}

void GeneralPage::ShowLastRun(const std::optional<sync::RunSummary>& summary) {
    QStringList lines;
    for (const std::string& line : LastRunLines(summary)) lines << QString::fromStdString(line);
    LastRunText->setText(lines.join('\n'));
}

} // namespace adrelon::app
