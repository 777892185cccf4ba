#include "app/vyn_data.h"

#include <QPainter>
#include <QPixmap>

#include <unistd.h>

#include "common/files.h"

namespace adrelon::app {
namespace {

// The tray icons, drawn: a grey disc when inactive, a turning arc over a blue disc while a
// run is under way.
std::vector<QIcon> MakeTrayIcons() {
    std::vector<QIcon> icons;
    for (int index = 0; index < TVynData::kTrayIconCount; ++index) {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(index == 0 ? QColor(128, 128, 128) : QColor(0, 102, 204));
        painter.drawEllipse(QRectF(3, 3, 26, 26));
        if (index > 0) {
            painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
            const int start = -(index - 1) * 360 * 16 / (TVynData::kTrayIconCount - 1);
            painter.drawArc(QRectF(9, 9, 14, 14), start, 270 * 16);
        }
        painter.end();
        icons.emplace_back(pixmap);
    }
    return icons;
}

} // namespace

TVynData::TVynData() : lang_(std::make_unique<adrelon::ui::TVynLang>()) {
    adrelon::ui::TVynLang::SetInstance(lang_.get());
    try {
        tempFolder_ = common::CreatePrivateTempFolder("Adrelon-");
    } catch (const std::exception&) {
        tempFolder_.clear(); // the program runs without; transfers then fail with their own error
    }
    programFolder_ = common::GetProgramFolder();
    if (::chdir(programFolder_.c_str()) != 0) {
        // the current folder is only a convenience
    }
    trayIcons_ = MakeTrayIcons();
}

TVynData::~TVynData() {
    if (!tempFolder_.empty()) common::DeleteFolder(tempFolder_, true); // a failure is ignored
    adrelon::ui::TVynLang::SetInstance(nullptr);
    lang_.reset();
}

int TVynData::WorkSpaceImage(int workSpace) { return workSpace >= 0 && workSpace <= 4 ? workSpace + 5 : -1; }

} // namespace adrelon::app
