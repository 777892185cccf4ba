#pragma once
// The data module TVynData: the language manager, the skin controller, the icons, the program folder and the
// private temporary folder of this run. Created before the windows, destroyed after them.

#include <QIcon>

#include <memory>
#include <string>
#include <vector>

#include "ui/qt_texts.h"
#include "ui/skin.h"
#include "ui/vyn_lang.h"

namespace adrelon::app {

// The name of the program's desktop entry (packaging/Adrelon.desktop.in), without ".desktop".
inline constexpr const char* kDesktopFileName = "Adrelon";

class TVynData {
public:
    // Tray icon 0 shows "inactive"; 1 to 37 are the frames of a run's animation.
    static constexpr int kTrayIconCount = 38;

    // Makes the language manager the process's, creates the temporary folder (0700, a name
    // nobody can guess; a failure leaves it empty), and gives the application the program's
    // window icon and desktop file name. The working folder is left alone.
    TVynData();
    // Removes the temporary folder with its content, never following a link, then the
    // language manager.
    ~TVynData();
    TVynData(const TVynData&) = delete;
    TVynData& operator=(const TVynData&) = delete;

    adrelon::ui::TVynLang& Lang() { return *lang_; }
    adrelon::ui::SkinController& Skins() { return skins_; }
    // Qt's own texts, following the language.
    adrelon::ui::QtTexts& QtTexts() { return *qtTexts_; }
    // The folder of the executable, with a trailing "/".
    const std::string& ProgramFolder() const { return programFolder_; }
    // This run's private temporary folder, with a trailing "/"; empty if it could not be made.
    const std::string& TempFolder() const { return tempFolder_; }
    const QIcon& TrayIcon(int index) const { return trayIcons_.at(static_cast<size_t>(index)); }

    // The image of a group's work space in the group tree: 0..4 give 5..9, others -1.
    static int WorkSpaceImage(int workSpace);

private:
    std::unique_ptr<adrelon::ui::TVynLang> lang_;
    adrelon::ui::SkinController skins_;
    std::unique_ptr<adrelon::ui::QtTexts> qtTexts_;
    std::string programFolder_;
    std::string tempFolder_;
    std::vector<QIcon> trayIcons_;
};

} // namespace adrelon::app
