#pragma once
// Python scripts of the tests as peers: a script run once on an input file, and a script
// that serves on a port until stopped.

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace adrelon::testing {

// The path of a file in the source tree, from its path relative to the root ("tests/x/y.py").
std::string SourcePath(const std::string& relative);

// Runs "python3 SCRIPT [ARGUMENTS...] IN OUT", where IN holds input and the script writes its
// answer to OUT. Returns that answer; on failure a test failure and empty text.
std::string RunPythonScript(const std::string& script, const std::string& input,
                            const std::vector<std::string>& arguments = {});

// Starts "python3 -u SCRIPT [ARGUMENTS...]" and returns the port of its "PORT <n>" line.
int StartPythonPeer(Process& process, const std::string& script, const std::vector<std::string>& arguments = {});

// The lines of text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

} // namespace adrelon::testing
