#pragma once
// The base windows of the program. A TVynForm translates itself through the language
// manager once its widgets exist; a TVynDialog also keeps its position in the placement file
// "Orvaleth.ini" of the data folder, in the section named after its class: read each time
// it is about to be shown, written when it goes.

#include <QWidget>

#include <string>

namespace adrelon::ui {

class TVynForm : public QWidget {
    Q_OBJECT

public:
    explicit TVynForm(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The class name the language files and the placement file use ("TVynMain").
    std::string FormClassName() const;
    // Places the window in the middle of its monitor's work area, keeping its size.
    void CenterOnWorkArea();
    // Moves the window, if need be, so that it lies fully on a monitor.
    void KeepOnScreen();

protected:
    // Translates the window; the most derived class calls it at the end of its constructor,
    // once its widgets exist and the window knows its final class.
    void TranslateSelf();
};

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
