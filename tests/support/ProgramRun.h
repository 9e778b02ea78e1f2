#pragma once

#include <string>
#include <vector>

namespace quenmark::test {

// One run of a real program, as a user's shell starts it.
struct ProgramRun {
    int status = -1; // the exit status; -1 when it died of a signal
    std::string out; // in a terminal: everything the terminal showed
    std::string err; // in a terminal: empty (it went to the terminal)
};

// `argv` (argv[0] the program's path) with standard input, output and error
// on pipes: `input` on standard input, then its end. `env` entries
// ("NAME=VALUE") are set on top of this process's environment, "NAME"
// alone removes one. A program still running after two minutes is killed.
ProgramRun RunPiped(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                    const std::string& input = {});

// The same in a pseudo-terminal of 80 columns: standard input, output and
// error are the terminal, as in an interactive shell; its CR LF line ends
// read as LF.
ProgramRun RunInTerminal(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

} // namespace quenmark::test
