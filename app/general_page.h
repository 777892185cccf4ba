#pragma once
// The page "Einstellungen" of the settings window: the interval, the block size, automatic
// activation, autostart, the reset of the synchronisation and what the last run did.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

#include "app/last_run.h"
#include "sync/settings.h"
#include "ui/vyn_controls.h"

namespace adrelon::app {

// A spin edit whose Page Up and Page Down keys step by largeStep.
class LargeStepSpinBox : public QSpinBox {
    Q_OBJECT

public:
    explicit LargeStepSpinBox(int largeStep, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int largeStep_;
};

class GeneralPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIntervalLargeStep = 60;

    explicit GeneralPage(QWidget* parent = nullptr);

    // Global settings into the controls; the reset box goes off.
    void Fill(const sync::GlobalSettings& global, bool autostart);
    // The controls' values into global (Interval, AutoActivate, BlockSize).
    void Collect(sync::GlobalSettings& global) const;
    bool Autostart() const { return cxCheckBoxAutoStart->isChecked(); }
    bool ResetRequested() const { return cxCheckBoxReset->isChecked(); }
    // Shows the last run (or that none ran yet), and below it the records waiting for a retry
    // with their last messages when there are any.
    void ShowLastRun(const std::optional<sync::RunSummary>& summary);

    LargeStepSpinBox* cxSpinEditInterval = nullptr;
    QSpinBox* cxSpinEditBlockSize = nullptr;
    QCheckBox* cxCheckBoxAutoActivate = nullptr;
    QCheckBox* cxCheckBoxAutoStart = nullptr;
    QCheckBox* cxCheckBoxReset = nullptr;
    QLabel* LastRunText = nullptr;
    // Kind, number and last message of each waiting record; hidden when none waits.
    ui::TVynTreeList* LastRunWaiting = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    // At least a few rows of the list in the current font.
    void FitWaitingList();

    QVBoxLayout* layout_ = nullptr;
    QGroupBox* lastRun_ = nullptr;
};

} // namespace adrelon::app
