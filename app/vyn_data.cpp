#include "app/vyn_data.h"

#include <QGuiApplication>

#include "app/app_icons.h"
#include "common/files.h"

namespace adrelon::app {

TVynData::TVynData() : lang_(std::make_unique<adrelon::ui::TVynLang>()) {
    adrelon::ui::TVynLang::SetInstance(lang_.get());
    try {
        tempFolder_ = common::CreatePrivateTempFolder("Adrelon-");
    } catch (const std::exception&) {
        tempFolder_.clear(); // the program runs without; transfers then fail with their own error
    }
    // Resources are found from the program's folder by absolute path; the working folder
    // stays the one the program was started in.
    programFolder_ = common::GetProgramFolder();
    // Every window shows the program's icon, and the desktop matches the windows to the
    // program's desktop entry.
    QGuiApplication::setWindowIcon(AppIcon(AppImage::Program));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    // Qt's own texts: German (built in) until a language file is applied.
    qtTexts_ = std::make_unique<adrelon::ui::QtTexts>();
    qtTexts_->Apply("de_DE");
    QObject::connect(lang_.get(), &adrelon::ui::TVynLang::languageChanged, [this] {
        qtTexts_->Apply(lang_->Global().Locale.empty() ? std::string("de_DE") : lang_->Global().Locale);
    });
    for (int index = 0; index < kTrayIconCount; ++index) trayIcons_.push_back(TrayFrameIcon(index, kTrayIconCount));
}

TVynData::~TVynData() {
    if (!tempFolder_.empty()) common::DeleteFolder(tempFolder_, true); // a failure is ignored
    lang_->disconnect();
    qtTexts_.reset();
    adrelon::ui::TVynLang::SetInstance(nullptr);
    lang_.reset();
}

int TVynData::WorkSpaceImage(int workSpace) { return workSpace >= 0 && workSpace <= 4 ? workSpace + 5 : -1; }

} // namespace adrelon::app
