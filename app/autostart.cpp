/*
 * Reads and writes the user's autostart desktop entry. Writing quotes the executable into an Exec
 * value with DesktopExecValue. Reading scans the [Desktop Entry] group for Exec and Hidden and
 * parses Exec back with ExecutableOfExecValue, so the two must stay inverse for every path the
 * program writes. Disabling deletes the file and fails only if the file still exists afterwards.
 */
#include "app/autostart.h"

#include <sstream>

#include "common/error.h"
#include "common/files.h"

namespace adrelon::app {
namespace {

constexpr std::string_view kEntryName = "Adrelon.desktop";

// Existence is tested by reading the whole file; any file error, not only absence, counts as
// missing.
bool Exists(const std::string& fileName) {
    try {
        common::LoadFileToString(fileName);
        return true;
    } catch (const common::EFileError&) {
        return false;
    }
}

} // namespace

std::string AutostartFileName() { return common::GetConfigHome() + "autostart/" + std::string(kEntryName); }

std::string DesktopExecValue(std::string_view executable) {
    std::string quoted = "\"";
    for (const char c : executable) {
        // Example: /opt/a$b becomes "/opt/a\$b" inside the quotes, and the second loop then
        // doubles that backslash to "/opt/a\\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        if (c == '%') quoted.push_back('%');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // The string level of the file: a backslash is written twice.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value.push_back('\\');
        value.push_back(c);
    }
    return value;
}

std::string ExecutableOfExecValue(std::string_view value) {
    // Undo the string escapes first.
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept as it stands.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text.push_back(value[i]);
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': text.push_back(' '); break;
        case 'n': text.push_back('\n'); break;
        case 't': text.push_back('\t'); break;
        case 'r': text.push_back('\r'); break;
        default: text.push_back(next); break; // "\\" and anything else
        }
    }
    std::string program;
    size_t i = 0;
    if (!text.empty() && text[0] == '"') {
        for (i = 1; i < text.size() && text[i] != '"'; ++i) {
            // Inside quotes, a backslash takes the next character literally and %% gives one %, so
            // "/opt/a\$b" yields /opt/a$b.
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
                ++i;
            program.push_back(text[i]);
        }
        if (i == text.size()) return {}; // no closing quote
    } else {
        // An unquoted value ends at the first space, and only %% is undone there.
        for (; i < text.size() && text[i] != ' '; ++i) {
            if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
            program.push_back(text[i]);
        }
    }
    return program;
}

bool AutostartEnabled(const std::string& executable) {
    std::string content;
    try {
        content = common::LoadFileToString(AutostartFileName());
    } catch (const common::EFileError&) {
        return false;
    }
    std::istringstream lines(content);
    bool inEntry = false, hidden = false;
    std::string exec;
    for (std::string line; std::getline(lines, line);) {
        // Lines with CRLF endings are accepted as well.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Only keys inside the [Desktop Entry] group count; any other group header stops
            // reading until that group appears again.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        // A later Exec line overrides an earlier one.
        if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
        // Only the exact text Hidden=true hides the entry; added spaces or other letter case do
        // not.
        if (line == "Hidden=true") hidden = true;
    }
    return !hidden && !exec.empty() && ExecutableOfExecValue(exec) == executable;
}

void SetAutostart(bool enabled, const std::string& executable) {
    const std::string fileName = AutostartFileName();
    if (!enabled) {
        // A failed delete is an error only when the file is still there, so removing an absent
        // entry succeeds.
        if (!common::DeleteFileSafe(fileName) && Exists(fileName))
            throw common::EFileError("Cannot delete " + fileName + ".");
        return;
    }
    const std::string folder = common::FolderOf(fileName);
    if (!common::ForceFolder(folder, 0700)) throw common::EFileError("Cannot create directory: " + folder + ".");
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Adrelon\n"
                              "Exec=" +
                              DesktopExecValue(executable) +
                              "\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n";
    common::SaveStringToFile(fileName, entry, 0600);
}

} // namespace adrelon::app
