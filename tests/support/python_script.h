#pragma once
// Runs a Python script of the tests as a peer: "python3 SCRIPT [ARGS...] IN OUT", where IN
// holds the given input and the script writes its answer to OUT.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/vyn_files.h"

namespace testsupport {

// The script's output; on failure a test failure and empty text.
inline std::string RunPythonScript(const std::string& script, const std::string& input,
                                   const std::vector<std::string>& arguments = {}) {
    const std::string folder = vyn::CreatePrivateTempFolder("adrelon-python-peer-");
    const std::string in = folder + "in.txt", out = folder + "out.txt";
    {
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    std::string command = std::string("'") + ADRELON_PYTHON + "' '" + script + "' ";
    for (const std::string& argument : arguments) command += "'" + argument + "' ";
    command += "'" + in + "' '" + out + "'";
    const int rc = std::system(command.c_str());
    std::string output = rc == 0 ? vyn::LoadFileToString(out) : std::string();
    vyn::DeleteFolder(folder, true);
    EXPECT_EQ(rc, 0) << command;
    return output;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

} // namespace testsupport
