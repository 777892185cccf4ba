// Renders every image of the program at 16, 22, 24 and 32 pixels and at twice that density,
// on a light and on a dark background, into one PNG for scripts/screenshot.sh.
//
//   ui_icon_sheet OUT.png

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "app/app_icons.h"
#include "app/vyn_data.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    using adrelon::app::AppImage;
    std::vector<QIcon> icons;
    for (int image = 0; image <= static_cast<int>(AppImage::TrayActive); ++image)
        icons.push_back(adrelon::app::AppIcon(static_cast<AppImage>(image)));
    for (int frame : {1, 10, 19, 28})
        icons.push_back(adrelon::app::TrayFrameIcon(frame, adrelon::app::TVynData::kTrayIconCount));

    const int sizes[] = {16, 22, 24, 32};
    const int cell = 40;
    const int rowHeight = 2 * 64 + 8; // one row per background: the plain sizes, then the doubled ones
    const QColor backgrounds[] = {QColor("#F4F4F4"), QColor("#2B2E33")};
    QImage sheet(static_cast<int>(icons.size()) * cell + 8, 2 * rowHeight, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int b = 0; b < 2; ++b) {
        painter.fillRect(0, b * rowHeight, sheet.width(), rowHeight, backgrounds[b]);
        for (size_t i = 0; i < icons.size(); ++i) {
            int y = b * rowHeight + 4;
            for (int size : sizes) {
                painter.drawPixmap(static_cast<int>(i) * cell + 4, y, icons[i].pixmap(QSize(size, size)));
                y += size + 2;
            }
        }
    }
    painter.end();
    // The same at double density, each drawn at its device size.
    QImage hidpi(static_cast<int>(icons.size()) * 72 + 8, 2 * 80, QImage::Format_ARGB32);
    QPainter high(&hidpi);
    for (int b = 0; b < 2; ++b) {
        high.fillRect(0, b * 80, hidpi.width(), 80, backgrounds[b]);
        for (size_t i = 0; i < icons.size(); ++i)
            high.drawPixmap(static_cast<int>(i) * 72 + 4, b * 80 + 4, icons[i].pixmap(QSize(64, 64)));
    }
    high.end();
    QImage both(std::max(sheet.width(), hidpi.width()), sheet.height() + hidpi.height(), QImage::Format_ARGB32);
    both.fill(Qt::white);
    QPainter all(&both);
    all.drawImage(0, 0, sheet);
    all.drawImage(0, sheet.height(), hidpi);
    all.end();
    return both.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
