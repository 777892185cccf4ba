/*
 * Wraps the process helpers for Python scripts. RunPythonScript hands input and answer over
 * through files in a temporary folder and waits for the script to end. StartPythonPeer leaves the
 * script running under a Process and returns the port it announces.
 */
#include "tests/support/python_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "common/files.h"
#include "tests/support/temp_folder.h"

namespace adrelon::testing {

std::string SourcePath(const std::string& relative) { return std::string(ADRELON_SOURCE_DIR) + "/" + relative; }

std::string RunPythonScript(const std::string& script, const std::string& input,
                            const std::vector<std::string>& arguments) {
    // The folder and both files are removed when the function returns; the return expression reads
    // out.txt before that happens.
    const TempFolder folder("adrelon-python-peer-");
    const std::string in = folder.Path() + "in.txt", out = folder.Path() + "out.txt";
    {
        std::ofstream f(in, std::ios::binary);
        f << input;
    }
    std::vector<std::string> argv{ADRELON_PYTHON, script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {in, out});
    // The script gets 300 seconds, not the default 60; its error output always goes to the test's,
    // its standard output only into a failure message.
    const ProcessResult result = RunProcess(argv, 300);
    std::cerr << result.err;
    EXPECT_EQ(result.exitCode, 0) << script << "\n" << result.out;
    return result.exitCode == 0 ? adrelon::common::LoadFileToString(out) : std::string();
}

int StartPythonPeer(Process& process, const std::string& script, const std::vector<std::string>& arguments) {
    // -u turns off Python's output buffering, so the PORT line reaches WaitForLine as soon as it
    // is printed.
    std::vector<std::string> argv{ADRELON_PYTHON, "-u", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return StartPeer(process, argv);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops each '\n' but keeps a '\r'; a last line without a line end is still kept, and
    // empty text gives no lines.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

} // namespace adrelon::testing
