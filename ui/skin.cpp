/*
 * Reads skin sections from INI files and turns them into the application's style, palette and
 * style sheet, and finds the folder "Skins" by walking up from the program's folder.
 * SkinController records the native style name and palette when it is built and registers itself
 * as the process's controller. ApplySkin stores the chosen section's colours in colours_ before it
 * changes the palette. The colour questions (SkinColor, OddRowColor, EvenRowColor) answer from
 * colours_ only while a skin file is in use, and otherwise give their defaults.
 */
#include "ui/skin.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "common/error.h"
#include "common/vyn_inifile.h"

namespace adrelon::ui {
namespace {

// Pairs a skin file key with the palette role it sets.
struct Role {
    const char* key;
    QPalette::ColorRole role;
};
// The only keys SkinPalette turns into palette roles; every other valid colour of a section is
// only a named colour for SkinColor.
constexpr Role kRoles[] = {{"Window", QPalette::Window},
                           {"WindowText", QPalette::WindowText},
                           {"Base", QPalette::Base},
                           {"AlternateBase", QPalette::AlternateBase},
                           {"Text", QPalette::Text},
                           {"Button", QPalette::Button},
                           {"ButtonText", QPalette::ButtonText},
                           {"Highlight", QPalette::Highlight},
                           {"HighlightedText", QPalette::HighlightedText},
                           {"ToolTipBase", QPalette::ToolTipBase},
                           {"ToolTipText", QPalette::ToolTipText},
                           {"PlaceholderText", QPalette::PlaceholderText},
                           {"Light", QPalette::Light},
                           {"Midlight", QPalette::Midlight},
                           {"Mid", QPalette::Mid},
                           {"Dark", QPalette::Dark},
                           {"Shadow", QPalette::Shadow}};

// Set by the latest constructed controller and cleared only by that same controller's destructor,
// so destroying an older controller leaves a newer one registered.
const SkinController* gInstance = nullptr;

// Reports false instead of throwing on a file system error, and false for a folder.
bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::string SkinsFolder(const std::string& programFolder) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(programFolder).lexically_normal();
    // A folder given with a trailing "/" has an empty file name; dropping it makes parent_path
    // step up a real level.
    if (!folder.has_filename()) folder = folder.parent_path();
    const fs::path start = folder;
    // The installation: the program's folder and at most two above it ("bin", "lib/adrelon"),
    // never the file system's top two levels ("/", "/usr"), which other programs share.
    for (int level = 0; level <= kSkinsSearchLevels; ++level) {
        std::error_code error;
        if (fs::is_directory(folder / "Skins", error)) return (folder / "Skins").string() + "/";
        const fs::path parent = folder.parent_path();
        // For "/opt/app/bin": "/opt/app/bin/Skins", then "/opt/app/Skins"; the parent "/opt" has
        // two elements ("/", "opt"), so the loop stops there.
        if (parent == folder || std::distance(parent.begin(), parent.end()) <= 2) break;
        folder = parent;
    }
    // Returned even if this folder does not exist.
    return (start / "Skins").string() + "/";
}

bool IsBareSkinFileName(std::string_view name) {
    // Rejects both kinds of separator and an embedded NUL, so folder + name always names a file
    // directly in the skins folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::vector<std::string> SkinNames(const std::string& fileName) {
    // A missing file is reported with its path as EFileError before the INI file is opened.
    if (!FileExists(fileName)) throw common::EFileError("Cannot open the skin file " + fileName + ".");
    return common::TVynIniFile(fileName).SectionNames();
}

QColor ShadeColor(const QColor& colour, int step) {
    const int average = (colour.red() + colour.green() + colour.blue()) / 3;
    // (200,200,200) has average 200, so step 3 gives (197,197,197); (10,20,30) averages 20 and
    // gives (13,23,33). The clamp keeps each part within 0 to 255.
    const auto shade = [&](int part) { return std::clamp(average >= 128 ? part - step : part + step, 0, 255); };
    return QColor(shade(colour.red()), shade(colour.green()), shade(colour.blue()));
}

SkinController::SkinController()
    : nativeStyle_(QApplication::style() ? QApplication::style()->name() : QString()),
      nativePalette_(QApplication::palette()) {
    gInstance = this;
}

SkinController::~SkinController() {
    if (gInstance == this) gInstance = nullptr;
}

const SkinController* SkinController::Instance() { return gInstance; }

void SkinController::ApplySkin(const std::string& folder, std::string fileName, std::string skinName) {
    // Only a bare name of a file in the skins folder: a stored name with folder parts is
    // treated as a vanished file.
    if (!fileName.empty() && (!IsBareSkinFileName(fileName) || !FileExists(folder + fileName))) {
        fileName = kDefaultSkinFile;
        skinName = kDefaultSkinName;
    }
    std::unique_ptr<common::TVynIniFile> ini;
    // Checked again because the default skin file may be missing too.
    if (!fileName.empty() && FileExists(folder + fileName)) {
        ini = std::make_unique<common::TVynIniFile>(folder + fileName); // throws common::EFileError
        // A file without the requested section gives the native look as well.
        if (!ini->FindSection(skinName)) ini.reset();
    }
    // The state first: the widgets ask for the row colours when the palette change reaches them.
    if (!ini) {
        colours_.clear();
        fileName_.clear();
        // The skin name survives only when the native look was asked for with an empty file name;
        // after a failed fallback it is cleared.
        skinName_ = fileName.empty() ? std::move(skinName) : std::string();
        // If the native style cannot be recreated, the current style stays.
        if (QStyle* style = QStyleFactory::create(nativeStyle_)) QApplication::setStyle(style);
        QApplication::setPalette(nativePalette_);
        qApp->setStyleSheet(QString());
        return;
    }

    const common::TVynIniItemList* section = ini->FindSection(skinName);
    std::map<std::string, QColor, std::less<>> colours;
    for (const common::TVynIniItem& item : section->Items()) {
        const QColor colour(QString::fromStdString(item.Value));
        if (colour.isValid()) colours[item.Name] = colour;
    }
    const std::string style = ini->ReadString(skinName, "Style", "");
    const std::string styleSheet = ini->ReadString(skinName, "StyleSheet", "");
    colours_ = std::move(colours);
    fileName_ = std::move(fileName);
    skinName_ = std::move(skinName);
    // An empty or unknown Style keeps whatever style is active, which may be the previous skin's
    // and not the native one.
    if (QStyle* created = style.empty() ? nullptr : QStyleFactory::create(QString::fromStdString(style)))
        QApplication::setStyle(created);
    // Roles the skin does not name come from the style's standard palette, not from the native
    // palette.
    QApplication::setPalette(SkinPalette(QApplication::style()->standardPalette(), colours_));
    qApp->setStyleSheet(QString::fromStdString(styleSheet));
}

QPalette SkinPalette(QPalette palette, const std::map<std::string, QColor, std::less<>>& colours) {
    for (const Role& role : kRoles) {
        // Setting a role without a group changes it in every group, so the "Disabled." entry has
        // to come after it, or it would be overwritten.
        if (const auto found = colours.find(role.key); found != colours.end())
            palette.setColor(role.role, found->second);
        // "Disabled.Text" and the like: the colour of the role in disabled widgets.
        if (const auto found = colours.find(std::string("Disabled.") + role.key); found != colours.end())
            palette.setColor(QPalette::Disabled, role.role, found->second);
    }
    return palette;
}

QColor SkinController::OddRowColor() const {
    // The background of lists: the skin's, or the desktop's as it is now.
    return SkinColor("ContentOddColor", ShadeColor(QApplication::palette().color(QPalette::Base), 3));
}

// A skin with ContentOddColor but no ContentEvenColor gets a shade of its own odd colour.
QColor SkinController::EvenRowColor() const { return SkinColor("ContentEvenColor", ShadeColor(OddRowColor(), 8)); }

QColor SkinController::SkinColor(std::string_view name, const QColor& def) const {
    if (!SkinsOn()) return def;
    const auto found = colours_.find(name);
    return found == colours_.end() ? def : found->second;
}

} // namespace adrelon::ui
