#pragma once
// Start after login: the desktop entry ~/.config/autostart/Adrelon.desktop (freedesktop.org
// Desktop Entry format), whose Exec names this program. The settings window shows the setting as
// on exactly when the entry exists, is not hidden, and starts this very executable.

#include <string>
#include <string_view>

namespace adrelon::app {

// $XDG_CONFIG_HOME/autostart/Adrelon.desktop.
std::string AutostartFileName();

// The Exec value that starts executable: the path quoted as the Desktop Entry format asks
// ("\"", "`", "$" and "\\" escaped inside double quotes, "%" doubled), then escaped as a
// desktop-entry string (every "\\" doubled).
std::string DesktopExecValue(std::string_view executable);
// The program an Exec value starts (its first argument, quoting and escapes undone); empty
// when the value cannot be read.
std::string ExecutableOfExecValue(std::string_view value);

// True when the entry exists, is not hidden and starts executable exactly.
bool AutostartEnabled(const std::string& executable);
// Writes the entry (atomically, readable by the user only) or removes it. Throws EFileError.
void SetAutostart(bool enabled, const std::string& executable);

} // namespace adrelon::app
