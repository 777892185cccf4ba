#pragma once
// The program from start to end: the single-instance guard, the managers, the data module,
// the windows, automatic activation, the message loop, and the tear-down in reverse order.

namespace adrelon::app {

// The name of the single-instance lock.
inline constexpr const char* kInstanceName = "ED1A12E8-A986-4384-9156-14EC694D8C6A";

class TVynMain;

// Step 8 of the start: with AutoActivate set, "Aktiv" goes down as if clicked.
void ActivateOnStart(TVynMain& main);

// Runs the program; a second instance of the user returns at once, silently.
int RunProgram(int argc, char** argv);

} // namespace adrelon::app
