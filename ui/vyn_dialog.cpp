/*
 * Reads and writes a dialog's placement in an INI file, in the section named by FormClassName.
 * LoadSettings runs on every non-spontaneous show, restores the size for sizeable dialogs, places
 * the window, and keeps it on a screen. SaveSettings writes the same keys back and updates the
 * file.
 */
#include "ui/vyn_dialog.h"

#include <QShowEvent>

#include "common/files.h"
#include "common/vyn_inifile.h"

namespace adrelon::ui {

TVynDialog::TVynDialog(QWidget* parent, Qt::WindowFlags flags) : TVynForm(parent, flags) {}

std::string TVynDialog::PlacementFile() const {
    return placementFile_.empty() ? common::IniFileName("Orvaleth") : placementFile_;
}

void TVynDialog::LoadSettings() {
    const common::TVynIniFile ini(PlacementFile());
    const std::string section = FormClassName();
    if (Sizeable()) {
        // The size comes first so that the default centring below uses the restored frame size.
        resize(ini.ReadInteger(section, "ClientWidth", width()), ini.ReadInteger(section, "ClientHeight", height()));
    }
    const QRect area = WorkArea();
    const QSize size = frameGeometry().size();
    // Without stored keys the window is centred on the work area.
    const int left = ini.ReadInteger(section, "Left", area.left() + (area.width() - size.width()) / 2);
    const int top = ini.ReadInteger(section, "Top", area.top() + (area.height() - size.height()) / 2);
    move(left, top);
    // A stored position from another screen layout is pulled back onto a screen.
    KeepOnScreen();
}

void TVynDialog::SaveSettings() {
    common::TVynIniFile ini(PlacementFile());
    const std::string section = FormClassName();
    ini.WriteInteger(section, "Left", pos().x());
    ini.WriteInteger(section, "Top", pos().y());
    if (Sizeable()) {
        ini.WriteInteger(section, "ClientWidth", width());
        ini.WriteInteger(section, "ClientHeight", height());
    }
    ini.UpdateFile();
}

void TVynDialog::showEvent(QShowEvent* event) {
    // Each opening reads the settings afresh (not when the window manager re-shows it).
    if (!event->spontaneous()) LoadSettings();
    TVynForm::showEvent(event);
}

} // namespace adrelon::ui
