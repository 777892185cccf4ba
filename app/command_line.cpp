/*
 * Decides from argv whether the program starts or only prints its help or version, and prints that
 * answer. The first recognised option wins. Every other argument is ignored here and left for Qt.
 */
#include "app/command_line.h"

#include <string_view>

#include "common/version.h"

namespace adrelon::app {

CommandLineRequest ParseCommandLine(int argc, const char* const* argv) {
    // argv[0] is the program name and is skipped. For example, "adrelon -V --help" asks for the
    // version, because -V comes first.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return CommandLineRequest::Help;
        if (arg == "--version" || arg == "-V") return CommandLineRequest::Version;
    }
    return CommandLineRequest::Start;
}

const char* HelpText() {
    return "Usage: adrelon [OPTION]...\n"
           "Keeps the groupware server's contacts in step with the ERP's customers and suppliers, from the\n"
           "notification area. While synchronisation is active it counts down the interval of the settings\n"
           "and then runs one synchronisation in the background. Where no notification area exists it\n"
           "shows a small status window with the same menu. One instance runs per user; a second start\n"
           "ends at once without a word.\n"
           "\n"
           "Options:\n"
           "  -h, --help                show this help and end\n"
           "  -V, --version             show the version and end\n"
           "\n"
           "Every other argument goes to Qt, for instance:\n"
           "  -platform NAME            the Qt platform plugin: xcb, wayland or offscreen\n"
           "  -style NAME               the Qt widget style, unless the skin names one\n"
           "  -session ID               given by the session manager when it restores a session\n"
           "\n"
           "Exit status: 0 when the program ends through its menu, at logoff or on SIGTERM, and when\n"
           "another instance of the user runs already. Without a display Qt cannot start it and aborts.\n";
}

std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out) {
    switch (ParseCommandLine(argc, argv)) {
    // nullopt tells the caller to go on starting; a number is the exit status to end with.
    case CommandLineRequest::Start: return std::nullopt;
    case CommandLineRequest::Help: std::fputs(HelpText(), out); break;
    case CommandLineRequest::Version: std::fprintf(out, "adrelon %s\n", common::ProgramVersion().c_str()); break;
    }
    // The status is 1 when writing or flushing the text failed, for instance when the output is
    // closed or full, as in "adrelon --help > /dev/full".
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

} // namespace adrelon::app
