// Adrelon: the desktop program.

#include "app/command_line.h"
#include "app/program.h"

int main(int argc, char** argv) {
    // A command line answered here returns its status before the program starts.
    if (const auto answered = adrelon::app::AnswerCommandLine(argc, argv)) return *answered;
    return adrelon::app::RunProgram(argc, argv);
}
