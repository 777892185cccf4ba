// Adrelon: the desktop program.

#include "app/program.h"

int main(int argc, char** argv) { return adrelon::app::RunProgram(argc, argv); }
