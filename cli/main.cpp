#include "cli/CliCommands.h"
#include "movie/CommandLine.h"
#include "render/XmlDocument.h"

#include <iostream>
#include <string_view>

namespace {

int Usage(std::ostream& err) {
    err << "usage: quenmark-cli COMMAND [ARGS...]\n"
           "commands:\n"
           "  hash FILE...    print the movie hash, the size and the name of each file\n"
           "  session         log in, print the session panel's texts, log out\n"
           "  search          search subtitles and write the results page\n"
           "                  (--file PATH | --title TEXT [--season N] [--episode N] |\n"
           "                   --imdb ID) [--lang LIST] [--format html|text] [-o FILE]\n"
           "session and search also take --config PATH and --endpoint URL.\n";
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
    if (command == "session" || command == "search") {
        quenmark::XmlEngine::Instance();
        const auto exeDir = quenmark::cli::ExecutableDir();
        return command == "session"
                   ? quenmark::cli::SessionCommand(args, std::cout, std::cerr, exeDir)
                   : quenmark::cli::SearchCommand(args, std::cout, std::cerr, exeDir);
    }
    if (command == "-h" || command == "--help") {
        Usage(std::cout);
        return 0;
    }
    std::cerr << "quenmark-cli: unknown command '" << command << "'\n";
    return Usage(std::cerr);
}
