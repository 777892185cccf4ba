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

struct Role {
    const char* key;
    QPalette::ColorRole role;
};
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
                           {"ToolTipText", QPalette::ToolTipText}};

const SkinController* gInstance = nullptr;

bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::string SkinsFolder(const std::string& programFolder) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(programFolder).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    const fs::path start = folder;
    // The installation: the program's folder and at most two above it ("bin", "lib/adrelon"),
    // never the file system's top two levels ("/", "/usr"), which other programs share.
    for (int level = 0; level <= kSkinsSearchLevels; ++level) {
        std::error_code error;
        if (fs::is_directory(folder / "Skins", error)) return (folder / "Skins").string() + "/";
        const fs::path parent = folder.parent_path();
        if (parent == folder || std::distance(parent.begin(), parent.end()) <= 2) break;
        folder = parent;
    }
    return (start / "Skins").string() + "/";
}

bool IsBareSkinFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::vector<std::string> SkinNames(const std::string& fileName) {
    if (!FileExists(fileName)) throw common::EFileError("Cannot open the skin file " + fileName + ".");
    return common::TVynIniFile(fileName).SectionNames();
}

QColor ShadeColor(const QColor& colour, int step) {
    const int average = (colour.red() + colour.green() + colour.blue()) / 3;
    const auto shade = [&](int part) { return std::clamp(average >= 128 ? part - step : part + step, 0, 255); };
    return QColor(shade(colour.red()), shade(colour.green()), shade(colour.blue()));
}

SkinController::SkinController()
    : nativeStyle_(QApplication::style() ? QApplication::style()->name() : QString()),
      nativePalette_(QApplication::palette()) {
    oddRow_ = ShadeColor(nativePalette_.color(QPalette::Window), 3);
    evenRow_ = ShadeColor(oddRow_, 8);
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
    if (!fileName.empty() && FileExists(folder + fileName)) {
        ini = std::make_unique<common::TVynIniFile>(folder + fileName); // throws common::EFileError
        if (!ini->FindSection(skinName)) ini.reset();
    }
    if (!ini) {
        if (QStyle* style = QStyleFactory::create(nativeStyle_)) QApplication::setStyle(style);
        QApplication::setPalette(nativePalette_);
        qApp->setStyleSheet(QString());
        colours_.clear();
        oddRow_ = ShadeColor(nativePalette_.color(QPalette::Window), 3);
        evenRow_ = ShadeColor(oddRow_, 8);
        fileName_.clear();
        skinName_ = fileName.empty() ? std::move(skinName) : std::string();
        return;
    }

    const common::TVynIniItemList* section = ini->FindSection(skinName);
    std::map<std::string, QColor, std::less<>> colours;
    for (const common::TVynIniItem& item : section->Items()) {
        const QColor colour(QString::fromStdString(item.Value));
        if (colour.isValid()) colours[item.Name] = colour;
    }
    const std::string style = ini->ReadString(skinName, "Style", "");
    if (QStyle* created = style.empty() ? nullptr : QStyleFactory::create(QString::fromStdString(style)))
        QApplication::setStyle(created);
    QPalette palette = QApplication::style()->standardPalette();
    for (const Role& role : kRoles)
        if (const auto found = colours.find(role.key); found != colours.end())
            palette.setColor(role.role, found->second);
    QApplication::setPalette(palette);
    qApp->setStyleSheet(QString::fromStdString(ini->ReadString(skinName, "StyleSheet", "")));

    colours_ = std::move(colours);
    fileName_ = std::move(fileName);
    skinName_ = std::move(skinName);
    oddRow_ = SkinColor("ContentOddColor", ShadeColor(nativePalette_.color(QPalette::Window), 3));
    evenRow_ = SkinColor("ContentEvenColor", ShadeColor(oddRow_, 8));
}

QColor SkinController::SkinColor(std::string_view name, const QColor& def) const {
    if (!SkinsOn()) return def;
    const auto found = colours_.find(name);
    return found == colours_.end() ? def : found->second;
}

} // namespace adrelon::ui
