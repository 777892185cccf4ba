/*
 * Starts Xvfb, reads the display number it reports and sets DISPLAY to it. Any earlier value is
 * kept and restored after the server stops.
 */
#include "tests/support/xvfb_display.h"

#include <cstdlib>

#include "tests/support/session_bus.h"

namespace adrelon::testing {

std::string XvfbDisplay::Missing() {
    return OnPath("Xvfb") ? std::string() : "Xvfb is not installed (scripts/setup-deps.sh)";
}

XvfbDisplay::XvfbDisplay(int width, int height) {
    // -displayfd: the server takes the first free number and writes it once it listens.
    server_.Start({"Xvfb", "-displayfd", "1", "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
                  "/dev/null");
    // The empty prefix matches the first line, which with -displayfd 1 is the bare number; "99"
    // gives ":99".
    std::string number = server_.WaitForLine("", 30000);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    name_ = ":" + number;
    if (const char* old = std::getenv("DISPLAY")) saved_ = old;
    ::setenv("DISPLAY", name_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
    server_.Stop();
    if (saved_)
        ::setenv("DISPLAY", saved_->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

} // namespace adrelon::testing
