#include "cli/CliCommands.h"
#include "movie/CommandLine.h"

#include <iostream>
#include <string_view>

namespace {

int Usage(std::ostream& err) {
    err << "usage: quenmark-cli COMMAND [ARGS...]\n"
           "commands:\n"
           "  hash FILE...    print the movie hash, the size and the name of each file\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    quenmark::SetProcessArguments(argc, argv);
    if (argc < 2)
        return Usage(std::cerr);
    const std::string_view command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "hash")
        return quenmark::cli::HashCommand(args, std::cout, std::cerr);
    if (command == "-h" || command == "--help") {
        Usage(std::cout);
        return 0;
    }
    std::cerr << "quenmark-cli: unknown command '" << command << "'\n";
    return Usage(std::cerr);
}
