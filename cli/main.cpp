/*
 * Picks a command by the first argument and hands it the rest, with standard output for results
 * and standard error for messages; what the command returns becomes the exit status. Search, fetch
 * and session run inside a ProcessSetup, hash and fit without one. Search may first start the
 * program again to change a heap setting, so one search can pass through main and Run twice. A
 * standard exception that leaves a command ends in main as one line and status 2.
 */
#include "cli/CliCommands.h"
#include "movie/CommandLine.h"
#include "platform/Version.h"
#include "workflow/ProcessSetup.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

// Returns 2 so that a wrong call can end with `return Usage(std::cerr)`; --help prints the same
// text to standard output, ignores the 2 and returns 0.
int Usage(std::ostream& err) {
    err << "usage: quenmark-cli COMMAND [ARGS...]\n"
           "commands:\n"
           "  hash FILE...    print the movie hash, the size and the name of each file\n"
           "  session         log in and print the session panel's texts\n"
           "                  [--show-token] [--logout]\n"
           "                  --show-token prints the session token whole (else shortened);\n"
           "                  with an account on the REST interface the session is kept for\n"
           "                  the next commands, and --logout ends it; otherwise it logs out\n"
           "  search          search subtitles and write the results page\n"
           "                  (--file PATH | --title TEXT [--season N] [--episode N] |\n"
           "                   --imdb ID) [--lang LIST] [--format html|text] [-o FILE]\n"
           "                  [--repeat N]\n"
           "                  --imdb takes 63350, tt0063350 or the film's IMDb address\n"
           "  fetch           save the best subtitle of each language next to each movie\n"
           "                  [--lang LIST] [--force] [--dry-run] [--hi] [--json]\n"
           "                  [--no-fit] [--try-next N] PATH...\n"
           "                  (--hi: hearing-impaired subtitles first; --json: one JSON\n"
           "                  object a movie; progress shows on a terminal only; each\n"
           "                  saved subtitle is fitted to the movie unless --no-fit;\n"
           "                  --try-next N: up to N more downloads while it does not fit)\n"
           "  fit MOVIE [SUBTITLE...]\n"
           "                  check each subtitle's timing against the movie's speech and\n"
           "                  correct it in place (those beside the movie when none is\n"
           "                  named) [--dry-run] [--json] [--undo]\n"
           "  --version       print the program's name and version\n"
           "  --help          print this text\n"
           "session, search and fetch also take --config PATH, --endpoint URL and\n"
           "--api-key KEY or --api-key-file PATH (an API key selects the service's REST\n"
           "interface). A key given with --api-key can be read by every user of this\n"
           "computer in the process list; --api-key-file reads it from a file instead\n"
           "(\"-\": from standard input), or put it in config.ini as ApiKey.\n"
           "exit status (every command):\n"
           "  0  done: every file hashed, the search answered, the session open, every\n"
           "     subtitle asked for saved or there already\n"
           "  1  not done: no answer or a refusal from the service, a missing or\n"
           "     unreadable file, a subtitle not found or not saved\n"
           "  2  wrong usage: an unknown command or option, a bad value, a --config or\n"
           "     --api-key-file that names no file\n";
    return 2;
}

// A large answer becomes a tree of hundreds of megabytes in small pieces, and
// first touching that memory page by page was a third of a search's time.
// glibc puts its heap on huge pages when told so, but reads that only at
// start, hence one exec of ourselves. A user's own setting is kept; if the
// exec fails we simply go on.
void UseHugePagesForTheHeap(char** argv) {
    constexpr std::string_view kSetting = "glibc.malloc.hugetlb";
    const char* current = std::getenv("GLIBC_TUNABLES");
    std::string tunables = current != nullptr ? current : "";
    // Besides keeping the user's value, this test ends the restarting: after the exec the variable
    // holds the name, so the second pass returns here instead of starting the program again
    // without end.
    if (tunables.find(kSetting) != std::string::npos)
        return;
    // Settings in this variable are joined by colons: "glibc.malloc.check=3" becomes
    // "glibc.malloc.check=3:glibc.malloc.hugetlb=1", and an empty one just
    // "glibc.malloc.hugetlb=1".
    tunables += tunables.empty() ? "" : ":";
    tunables += std::string(kSetting) + "=1";
    // execv hands on the changed environment and the same arguments, and comes back only on
    // failure. There is no exec after a failed setenv, since the new process would not find the
    // setting and would try again.
    if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) == 0)
        ::execv("/proc/self/exe", argv);
}

int Run(int argc, char** argv) {
    if (argc < 2)
        return Usage(std::cerr);
    const std::string_view command = argv[1];
    // Needs an argc of at least 2, tested above; with the command alone the range is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "hash")
        return quenmark::cli::HashCommand(args, std::cout, std::cerr);
    if (command == "fit")
        return quenmark::cli::FitCommand(args, std::cout, std::cerr);
    // This comes before ProcessSetup and before SearchCommand can read a key from standard input,
    // so a restarted program finds its input untouched. When no restart happens, control goes on
    // to the shared branch for session and search below.
    if (command == "search")
        UseHugePagesForTheHeap(argv);
    if (command == "fetch") {
        // Lives until the command has returned, so whatever it sets up covers the whole run.
        const quenmark::ProcessSetup setup;
        // The terminal test is on standard error here, but on standard output for search, whose
        // page goes there.
        return quenmark::cli::FetchCommand(args, std::cout, std::cerr,
                                           quenmark::cli::ExecutableDir(), ::isatty(2) == 1);
    }
    if (command == "session" || command == "search") {
        const quenmark::ProcessSetup setup;
        const auto exeDir = quenmark::cli::ExecutableDir();
        return command == "session"
                   ? quenmark::cli::SessionCommand(args, std::cout, std::cerr, exeDir)
                   : quenmark::cli::SearchCommand(args, std::cout, std::cerr, exeDir,
                                                  ::isatty(1) == 1);
    }
    if (command == "--version") {
        std::cout << "quenmark-cli " << quenmark::kVersion << '\n';
        return 0;
    }
    if (command == "-h" || command == "--help") {
        Usage(std::cout);
        return 0;
    }
    std::cerr << "quenmark-cli: unknown command '" << command << "'\n";
    return Usage(std::cerr);
}

} // namespace

int main(int argc, char** argv) {
    quenmark::SetProcessArguments(argc, argv);
    // What the commands cannot go on from (a key file that holds no key):
    // one line, not an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "quenmark-cli: " << e.what() << '\n';
        return 2;
    }
}
