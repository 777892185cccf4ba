#pragma once
// The program's own images, drawn as SVG (app/icons/) and embedded as Qt resources, so they
// stay crisp at every size and pixel density. The tray's run animation turns the rim of the
// active disc frame by frame.

#include <QIcon>

namespace adrelon::app {

// An image of the windows and menus; the resource is ":/icons/" + its file name.
enum class AppImage {
    Connection,     // page-connection.svg: the two connection pages (image 0)
    Settings,       // menu-settings.svg: the general settings page, "Einstellungen" (image 1)
    ErpDatabase,    // page-erp.svg: the ERP database page
    Server,         // page-server.svg: the groupware server page
    TargetGroup,    // page-group.svg: the target contact group page
    GroupSystem,    // group-system.svg: work space wsSystem and the root "Alle" (image 5)
    GroupForbidden, // group-forbidden.svg: wsForbidden (image 6)
    GroupPersonal,  // group-personal.svg: wsPersonal (image 7)
    GroupShared,    // group-shared.svg: wsShared (image 8)
    GroupForeign,   // group-foreign.svg: wsForeign (image 9)
    SaveAndClose,   // menu-save-close.svg: "Speichern und schließen" (image 11)
    Active,         // menu-active.svg: "Aktiv" (image 12)
    Exit,           // menu-exit.svg: "Beenden" (image 14)
    Language,       // menu-language.svg: "Sprache"
    Design,         // menu-design.svg: "Design"
    Info,           // menu-info.svg: "Info"
    TrayInactive,   // tray-inactive.svg: the tray icon while synchronisation is off
    TrayActive,     // tray-active.svg: the tray icon's disc while it is on
    Program,        // adrelon.svg: the program's own icon (packaging/icons), on every window
};

// The resource path of an image (":/icons/menu-exit.svg").
QString AppImagePath(AppImage image);
// The image, scalable.
QIcon AppIcon(AppImage image);
// Indexes in the 16-pixel image list the windows refer to.
inline constexpr int kImageConnection = 0; // both connection pages
inline constexpr int kImageSettings = 1;
inline constexpr int kImageGroupSystem = 5; // also the root "Alle"
inline constexpr int kImageGroupForbidden = 6;
inline constexpr int kImageGroupPersonal = 7;
inline constexpr int kImageGroupShared = 8;
inline constexpr int kImageGroupForeign = 9;
inline constexpr int kImageSave = 11;

// The image of index in the 16-pixel image list the windows refer to (0, 1, 5 to 9, 11, 12,
// 14); an empty icon for any other index.
QIcon ImageList16(int index);

// Tray icon index: 0 inactive, 1 to frames-1 the frames of the run animation.
QIcon TrayFrameIcon(int index, int frames);

} // namespace adrelon::app
