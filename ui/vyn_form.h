#pragma once
// The base window of the program: it translates itself through the language manager once
// its widgets exist, and knows its monitor's work area.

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
    // The work area of the monitor the window is on (the primary one before it is shown).
    QRect WorkArea() const;
    // Translates the window; the most derived class calls it at the end of its constructor,
    // once its widgets exist and the window knows its final class.
    void TranslateSelf();
};

} // namespace adrelon::ui
