/*
 * Prints hash, size and name for each file named; a file that fails gets a line on `err` and the
 * rest still run, with status 1 at the end, or 2 when no file is named.
 */
#include "cli/CliCommands.h"

#include "movie/MovieHash.h"

#include <exception>
#include <ostream>

namespace quenmark::cli {

int HashCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << "usage: quenmark-cli hash FILE...\n";
        return 2;
    }
    int status = 0;
    for (const std::string& name : args) {
        // Checked first, since GetMovieHash may leave the hash empty for a missing file instead of
        // throwing.
        if (!FileExists(name)) {
            err << "quenmark-cli: " << name << ": no such file (or it is a folder)\n";
            status = 1;
            continue;
        }
        try {
            std::int64_t size = 0;
            std::string hash;
            GetMovieHash(name, size, hash);
            out << hash << "  " << size << "  " << name << '\n';
        } catch (const std::exception& e) {
            err << "quenmark-cli: " << e.what() << '\n';
            status = 1;
        }
    }
    out.flush();
    return status;
}

} // namespace quenmark::cli
