/*
 * Parses the command-line arguments of adrelon-sync into an Options value and supplies the help
 * text that describes them. ParseOptions walks the arguments once, left to right. Mode flags go
 * through one shared check, so only one mode can be picked. Flags that take a value consume the
 * following argument. Any argument the program cannot use stops parsing with a UsageError. Rules
 * that tie a flag to a mode are checked only after the whole list is read, so flags may come in
 * any order.
 */
#include "cli/cli_options.h"

#include <charconv>

namespace adrelon::cli {

// Returns one static string literal. It lists the exit statuses, so it has to change whenever the
// caller's exit codes change.
const char* UsageText() {
    return "Usage: adrelon-sync [OPTION]...\n"
           "Keeps the groupware server's contacts in step with the ERP's customers and suppliers.\n"
           "Without a mode option it runs on the interval of the settings until SIGTERM or SIGINT.\n"
           "\n"
           "Modes:\n"
           "  --once                    run one synchronisation and end\n"
           "  --dry-run                 show what a run would create or update; send nothing, change no file\n"
           "  --test-connections        test the ERP database and the groupware server connection\n"
           "  --reset                   reset the synchronisation: every contact is created anew next run\n"
           "  --status                  show the watermarks, the sync log entries, the retry lists and\n"
           "                            where the passwords are kept\n"
           "  --set-password server|database [--in-file]\n"
           "                            store a password read from standard input where the desktop\n"
           "                            program reads it: the keyring when one is open, else the settings\n"
           "                            file; --in-file: the settings file (encoded), for a service\n"
           "                            without a keyring\n"
           "  --help, --version\n"
           "\n"
           "Options:\n"
           "  --settings FILE           the settings file (default: the user's Adrelon.ini); the sync logs\n"
           "                            and the password key live in its folder\n"
           "  --json                    print the result as one JSON object\n"
           "  --yes                     with --reset: reset without asking\n"
           "  --interval SECONDS        time between runs of the service (default: the settings' interval)\n"
           "\n"
           "Exit status: 0 success, 1 records failed, 2 the run failed, 64 bad usage or no settings file,\n"
           "75 another synchronisation on the same settings is running.\n";
}

// The result starts in service mode. It stays there unless a mode flag is given, so an empty args
// list gives the service with every default.
Options ParseOptions(const std::vector<std::string>& args) {
    Options options;
    bool modeGiven = false;
    // Repeating the same mode, as in "--once --once", is allowed. Only a second, different mode
    // fails, and its message names the argument that caused the conflict.
    const auto setMode = [&](RunMode mode, const std::string& arg) {
        if (modeGiven && options.Mode != mode) throw UsageError(arg + " cannot be combined with another mode.");
        options.Mode = mode;
        modeGiven = true;
    };
    // Advances i past the value it returns, so the loop's ++i then moves on to the next flag. A
    // flag given as the last argument throws instead of reading past the end.
    const auto value = [&](size_t& i) -> const std::string& {
        if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value.");
        return args[++i];
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--once")
            setMode(RunMode::Once, arg);
        else if (arg == "--dry-run")
            setMode(RunMode::DryRun, arg);
        else if (arg == "--test-connections")
            setMode(RunMode::TestConnections, arg);
        else if (arg == "--reset")
            setMode(RunMode::Reset, arg);
        else if (arg == "--status")
            setMode(RunMode::Status, arg);
        else if (arg == "--help" || arg == "-h")
            setMode(RunMode::Help, arg);
        else if (arg == "--version")
            setMode(RunMode::Version, arg);
        else if (arg == "--set-password") {
            // The kind is read right after the flag itself. In "--set-password --in-file",
            // "--in-file" would become the kind and fail the check below.
            setMode(RunMode::SetPassword, arg);
            options.PasswordKind = value(i);
            if (options.PasswordKind != "server" && options.PasswordKind != "database")
                throw UsageError("--set-password takes \"server\" or \"database\".");
        } else if (arg == "--settings") {
            options.SettingsFile = value(i);
            if (options.SettingsFile.empty()) throw UsageError("--settings needs a file name.");
        } else if (arg == "--json")
            options.Json = true;
        else if (arg == "--in-file")
            options.InFile = true;
        else if (arg == "--yes" || arg == "-y")
            options.Yes = true;
        else if (arg == "--interval") {
            const std::string& text = value(i);
            int seconds = 0;
            // from_chars takes no leading spaces and no '+'. It reports out_of_range for values
            // that do not fit in an int.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
            // The end check rejects trailing text: "10s" parses 10 but leaves "s", so it fails.
            // The "at least 1" rule rejects "0" and "-5".
            if (error != std::errc() || end != text.data() + text.size() || seconds < 1)
                throw UsageError("--interval takes a whole number of seconds, at least 1.");
            options.Interval = seconds;
        } else
            throw UsageError("unknown argument \"" + arg + "\".");
    }
    // These checks run after the loop, so "--yes --reset" is accepted just like "--reset --yes".
    if (options.Yes && options.Mode != RunMode::Reset) throw UsageError("--yes belongs to --reset.");
    if (options.InFile && options.Mode != RunMode::SetPassword)
        throw UsageError("--in-file belongs to --set-password.");
    // Interval is an optional value, so this tests whether --interval was given at all, not the
    // number of seconds.
    if (options.Interval && options.Mode != RunMode::Service)
        throw UsageError("--interval belongs to the service mode (no mode option).");
    return options;
}

} // namespace adrelon::cli
