#pragma once
// A virtual X server (Xvfb) on a display number it picks itself among the free ones. While the
// object lives, this process's DISPLAY names it; the server ends and DISPLAY is restored when
// it goes.

#include <optional>
#include <string>

#include "tests/support/process.h"

namespace adrelon::testing {

class XvfbDisplay {
public:
    // Empty when Xvfb can run here, else what is missing.
    static std::string Missing();

    // Starts the server with one screen of width x height and waits until it takes
    // connections; throws when it does not come up.
    XvfbDisplay(int width, int height);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":<n>"
    const std::string& Name() const { return name_; }

private:
    Process server_;
    std::string name_;
    std::optional<std::string> saved_;
};

} // namespace adrelon::testing
