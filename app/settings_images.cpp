/*
 * Maps the window's image-list indices to icons of the current application style, so each call
 * returns the icon of whatever style QApplication has at that moment.
 */
#include "app/settings_images.h"

#include <QApplication>
#include <QStyle>

namespace adrelon::app {

QIcon ImageList16(int index) {
    QStyle* style = QApplication::style();
    switch (index) {
    case kImageConnection: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case kImageSettings: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case kImageGroupSystem: return style->standardIcon(QStyle::SP_DirIcon);
    case kImageGroupForbidden: return style->standardIcon(QStyle::SP_DirClosedIcon);
    case kImageGroupPersonal: return style->standardIcon(QStyle::SP_DirHomeIcon);
    case kImageGroupShared: return style->standardIcon(QStyle::SP_DirLinkIcon);
    case kImageGroupForeign: return style->standardIcon(QStyle::SP_DirOpenIcon);
    case kImageSave: return style->standardIcon(QStyle::SP_DialogSaveButton);
    // Any index without a case, such as 2 to 4 or 10, gives an empty QIcon instead of failing.
    default: return {};
    }
}

} // namespace adrelon::app
