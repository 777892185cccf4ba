#pragma once
// The desktop program's own options, answered before Qt starts: they need no display and
// never start the program. Every other argument is left to Qt (-platform, -session, ...).

#include <cstdio>
#include <optional>

namespace adrelon::app {

enum class CommandLineRequest { Start, Help, Version };

// --help/-h or --version/-V anywhere among the arguments (the first of them wins); Start
// otherwise.
CommandLineRequest ParseCommandLine(int argc, const char* const* argv);

// The text of --help, also the source of the manual page.
const char* HelpText();

// Prints what --help or --version asks for to out and gives the exit status; nothing when
// the program is to start.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv, std::FILE* out = stdout);

} // namespace adrelon::app
