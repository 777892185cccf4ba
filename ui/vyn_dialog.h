#pragma once
// A window that keeps its position in the placement file "Orvaleth.ini" of the data folder,
// in the section named after its class: read each time it is about to be shown, written
// when it goes.

#include <string>

#include "ui/vyn_form.h"

namespace adrelon::ui {

class TVynDialog : public TVynForm {
    Q_OBJECT

public:
    explicit TVynDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Reads the placement; TVynMain reads its settings after it.
    virtual void LoadSettings();
    // Writes the placement. A derived class's destructor calls it (the base's would be too
    // late for the class name).
    virtual void SaveSettings();

    // The placement file; empty: IniFileName("Orvaleth").
    void SetPlacementFile(std::string fileName) { placementFile_ = std::move(fileName); }
    std::string PlacementFile() const;

protected:
    void showEvent(QShowEvent* event) override;
    // A sizeable window also keeps its client size.
    virtual bool Sizeable() const { return false; }

private:
    std::string placementFile_;
};

} // namespace adrelon::ui
