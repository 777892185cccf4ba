#pragma once
// The 16-pixel images of the settings window by their index in the program's image list:
// 0 connection pages, 1 settings page, 5 to 9 the group kinds (system, forbidden, personal,
// shared, foreign; 5 also the root "Alle"), 11 "Speichern und schließen". Until the
// program's own icon set exists these are the style's standard icons.

#include <QIcon>

namespace adrelon::app {

inline constexpr int kImageConnection = 0;
inline constexpr int kImageSettings = 1;
inline constexpr int kImageGroupSystem = 5;
inline constexpr int kImageGroupForbidden = 6;
inline constexpr int kImageGroupPersonal = 7;
inline constexpr int kImageGroupShared = 8;
inline constexpr int kImageGroupForeign = 9;
inline constexpr int kImageSave = 11;

// The image of index; an empty icon for an index the window does not use.
QIcon ImageList16(int index);

} // namespace adrelon::app
