#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quenmark::cli {

// Each command takes its own arguments (the command name removed) and
// returns the process exit status: 0 done, 1 failed, 2 bad usage.
int HashCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace quenmark::cli
