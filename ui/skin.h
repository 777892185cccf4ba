#pragma once
// Skins: the look of the program from a skin file "*.skinres" in the folder "Skins". A skin
// file is an INI file with one section per skin: "Style" (a Qt style such as "Fusion"),
// palette colours by role ("Window", "WindowText", "Base", "AlternateBase", "Text",
// "Button", "ButtonText", "Highlight", "HighlightedText", "ToolTipBase", "ToolTipText",
// "PlaceholderText", "Light", "Midlight", "Mid", "Dark", "Shadow"; with the prefix
// "Disabled." the role's colour in disabled widgets and entries),
// "StyleSheet" (one line), and the named colours the program asks for ("PanelColor",
// "ContainerBorderColor", "ContentOddColor", "ContentEvenColor", "Group.Element" ...).
// Colours are written "#RRGGBB". A skin file sets colours and style only.

#include <QColor>
#include <QPalette>
#include <QString>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace adrelon::ui {

// The skin the program starts with, and the one a vanished skin file falls back to.
inline constexpr std::string_view kDefaultSkinFile = "KALMIRODE.skinres";
inline constexpr std::string_view kDefaultSkinName = "KALMIRODE";

// How many folders above the program's the search for "Skins" goes.
inline constexpr int kSkinsSearchLevels = 2;

// The folder "Skins" beside the program or in the nearest of the two folders above it that
// has one, with a trailing "/"; the search never leaves the installation (nor goes to "/" or
// a folder right below it). Without one: the program folder's "Skins/".
std::string SkinsFolder(const std::string& programFolder);

// True for a skin file name without any folder part ("Dunkel.skinres"; not "../x.skinres",
// "a/b.skinres", ".", "..").
bool IsBareSkinFileName(std::string_view name);

// The skins of a file, in file order. Throws EFileError when it cannot be read.
std::vector<std::string> SkinNames(const std::string& fileName);

// The colour made lighter by step when it is dark (average below 128), else darker.
QColor ShadeColor(const QColor& colour, int step);

// palette with the role colours that colours name (see the file format above).
QPalette SkinPalette(QPalette palette, const std::map<std::string, QColor, std::less<>>& colours);

// Applies skins to the application and answers colour questions; one for the process.
class SkinController {
public:
    // Remembers the native look (the style and palette the program started with) and
    // becomes the process's controller.
    SkinController();
    ~SkinController();
    SkinController(const SkinController&) = delete;
    SkinController& operator=(const SkinController&) = delete;

    // The process's controller; none while no data module exists.
    static const SkinController* Instance();

    // Uses skin name of file in folder; an empty file name means the native look. A file
    // that does not exist gives way to "KALMIRODE.skinres" with "KALMIRODE"; when that is
    // missing too, or the file lacks the skin, the native look is used. Throws EFileError
    // when the file exists but cannot be read.
    void ApplySkin(const std::string& folder, std::string fileName, std::string skinName);

    // The skin in use, after any fallback; an empty file name: the native look.
    const std::string& SkinFileName() const { return fileName_; }
    const std::string& SkinName() const { return skinName_; }
    bool SkinsOn() const { return !fileName_.empty(); }

    // The skin's colour of that name, else def.
    QColor SkinColor(std::string_view name, const QColor& def) const;
    // Alternating rows of tree lists: the skin's colours, else shades of the list background
    // (Base) of the palette in use, so that "Kein Theme" follows the desktop, dark or light.
    QColor OddRowColor() const;
    QColor EvenRowColor() const;

private:
    QString nativeStyle_;
    QPalette nativePalette_;
    std::string fileName_;
    std::string skinName_;
    std::map<std::string, QColor, std::less<>> colours_;
};

} // namespace adrelon::ui
