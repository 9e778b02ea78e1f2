/*
 * Runs a subtitle search from the command line: checks the options, turns a file, a title or an
 * IMDb id into a search request, logs in, searches, closes the session and writes the rendered
 * page. The input is checked before session.Start(), so a mistake in it ends the command without a
 * log-in. Messages go to the error stream and the page alone to the output, so the page can be
 * piped. The exit status is 2 for bad usage or input, 1 for a missing file or a failed search or
 * write, and 0 once the page is written.
 */
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/TerminalText.h"

#include "movie/MovieHash.h"
#include "platform/AtomicSave.h"
#include "platform/TextRules.h"
#include "workflow/Search.h"
#include "workflow/ServiceChoice.h"
#include "workflow/ServiceSession.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace quenmark::cli {

namespace {

constexpr const char* kSearchUsage =
    "usage: quenmark-cli search (--file PATH | --title TEXT [--season N] [--episode N] |\n"
    "                           --imdb ID) [--lang LIST] [--format html|text] [-o FILE]\n"
    "                           [--config PATH] [--endpoint URL] [--repeat N]\n"
    "                           [--api-key KEY | --api-key-file PATH]\n";

int UsageError(std::ostream& err, const std::string& problem) {
    err << "quenmark-cli: " << problem << '\n' << kSearchUsage;
    return 2;
}

// Writes the page to `out`, or to the -o file when one is named; false means it was not written. A
// failed file write is reported here, while a failed write to `out` shows only in the result,
// which SearchCommand turns into status 1.
bool WriteAll(const std::string& bytes, const std::optional<std::string>& file, std::ostream& out,
              std::ostream& err) {
    if (!file) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing first lets a write error show in the stream's state before it is tested.
        out.flush();
        return static_cast<bool>(out);
    }
    // A device or a pipe (-o /dev/stdout) is written to, never replaced.
    std::error_code error;
    const auto kind = std::filesystem::status(*file, error).type();
    // An absent file, a regular one and a path whose status could not be read (none) go on to the
    // atomic save, which reports its own failure. The rest is opened in place; a folder ends there
    // too, with "cannot write", as a stream cannot open it.
    if (kind != std::filesystem::file_type::not_found &&
        kind != std::filesystem::file_type::regular && kind != std::filesystem::file_type::none) {
        std::ofstream stream(*file, std::ios::binary);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing writes out the last buffered bytes, so the test below also catches an error that
        // comes only then.
        stream.close();
        if (!stream) {
            err << "quenmark-cli: cannot write " << *file << '\n';
            return false;
        }
        return true;
    }
    if (const auto failed = SaveFileAtomically(*file, bytes, true)) {
        err << "quenmark-cli: " << failed->message << '\n';
        return false;
    }
    return true;
}

} // namespace

int SearchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  const std::filesystem::path& exeDir, bool outIsTerminal) {
    const ParsedOptions options = ParseOptions(
        args, {"--file", "--title", "--imdb", "--season", "--episode", "--lang", "--format", "-o",
               "--config", "--endpoint", "--api-key", "--api-key-file", "--repeat"});
    if (!options.error.empty())
        return UsageError(err, options.error);
    // --file together with --title counts 2 and none of the three counts 0; both are refused, so
    // exactly one branch below has a value to work with.
    const int forms =
        static_cast<int>(options.values.count("--file") + options.values.count("--title") +
                         options.values.count("--imdb"));
    if (forms != 1)
        return UsageError(err, "name exactly one of --file, --title and --imdb");
    if (!options.Get("--title") && (options.Get("--season") || options.Get("--episode")))
        return UsageError(err, "--season and --episode go with --title");
    const std::string format = options.Get("--format").value_or("html");
    if (format != "html" && format != "text")
        return UsageError(err, "--format is html or text");
    // The whole log-in, search and log-out again and again in one process
    // (for soak runs); the page is written once, after the last round.
    const auto repeat = TryStrToInt(options.Get("--repeat").value_or("1"));
    if (!repeat || *repeat < 1)
        return UsageError(err, "--repeat is a whole number of at least 1");

    if (const auto problem = ConfigProblem(options))
        return UsageError(err, *problem);
    const ServiceSettings settings = ApplyServiceOptions(options, exeDir);
    std::string languageText = options.Get("--lang").value_or("");
    // Without --lang the first language of the settings is used: "eng,ger" gives "eng". A --lang
    // that was given but is empty stays empty and goes to CheckLanguages like that.
    if (!options.Get("--lang")) {
        const auto entries = SplitCommaText(settings.languages);
        if (!entries.empty())
            languageText = entries.front();
    }

    // The same checks, in the same order, with the same texts as the window.
    SearchRequest plan;
    if (const auto field = options.Get("--imdb")) {
        const std::string s = Trimmed(*field);
        if (s.empty())
            return UsageError(err, "nothing to search for");
        const ImdbIdInput input = ValidateImdbId(s);
        if (input.problem) {
            err << "quenmark-cli: " << input.problem->message << '\n';
            return 2;
        }
        plan = ImdbIdRequest(input.id);
    } else if (const auto title = options.Get("--title")) {
        const std::string s = Trimmed(*title);
        if (s.empty())
            return UsageError(err, "nothing to search for");
        const TitleInput input = ValidateTitle(s, options.Get("--season").value_or(""),
                                               options.Get("--episode").value_or(""));
        if (input.problem) {
            err << "quenmark-cli: " << input.problem->message << '\n';
            return 2;
        }
        plan = TitleRequest(input);
    } else {
        // The count above leaves only --file here, so Get has a value. Trimming serves the empty
        // test alone: the path is used as given, since a file name may begin or end with a space.
        const std::string file = *options.Get("--file");
        const std::string s = Trimmed(file);
        if (s.empty())
            return UsageError(err, "nothing to search for");
        if (!FileExists(file)) {
            // Nothing is sent for a file that is not there: a search for the
            // path as a title would only hide the mistake.
            err << "quenmark-cli: " << AbsolutePath(file) << ": no such file (or it is a folder)\n";
            return 1; // as hash and fetch: a missing file is no usage error
        }
        std::int64_t size = 0;
        std::string hash;
        try {
            GetMovieHash(file, size, hash);
        } catch (const std::exception& e) {
            err << "quenmark-cli: " << e.what() << '\n';
            return 1;
        }
        plan = MovieFileRequest(hash, size);
    }

    // One session object serves all rounds. It is built before the language check, which needs its
    // service, but Start() waits until that check has passed.
    ServiceSession session(settings, {.keepAcrossRuns = true});
    if (const auto problem = CheckLanguages(session.Service(), languageText)) {
        err << "quenmark-cli: " << problem->message << '\n';
        return 2;
    }
    std::string page;
    for (std::int32_t round = 0; round < *repeat; ++round) {
        const LogInFields logIn = session.Start();
        if (logIn.failure) {
            err << FailureLine(*logIn.failure) << '\n';
            return 1;
        }
        // A refused or unreadable log-in searches with the empty token, as the
        // window does; the service decides.
        if (session.Kind() == SessionKind::Refused)
            err << "quenmark-cli: not logged in ("
                << TerminalText(logIn.status.value_or("no status"))
                << "); searching without a session\n";

        const CallResult answer = session.Search(languageText, plan);
        // Closing before the answer is looked at covers every return below. With an empty token
        // there is no session to close.
        if (!session.Token().empty())
            session.Close({});
        if (!answer.Ok()) {
            err << FailureLine(answer.Failure()) << '\n';
            return 1;
        }
        const std::string& response = answer.Document();
        // A refusal is a failure, not an empty page: a fault, an answer that
        // is not one, or a status other than 200 OK.
        const auto status = AnswerStatus(response);
        if (!status) {
            err << "quenmark-cli: the service's answer to the search could not be read\n";
            return 1;
        }
        if (Trimmed(*status) != "200 OK") {
            err << "quenmark-cli: the service refused the search: " << TerminalText(*status)
                << '\n';
            return 1;
        }

        try {
            // Each round overwrites the page, so only the last one is written, and a round that
            // fails to render ends the run with nothing written. The text form is filtered even
            // when it goes to a file; the HTML form is filtered only for a terminal, after the
            // loop.
            page = format == "text" ? TerminalText(RenderResultsText(response), true)
                                    : RenderResultsPage(response, ConfigFolder(exeDir));
        } catch (const std::exception& e) {
            err << "quenmark-cli: " << e.what() << '\n';
            return 1;
        }
        const std::int32_t done = round + 1;
        // With --repeat 250 this reports after rounds 100, 200 and 250; a single search reports
        // nothing.
        if (*repeat > 1 && (done % 100 == 0 || done == *repeat))
            err << "quenmark-cli: " << done << " of " << *repeat << " rounds done" << std::endl;
    }
    // The page's words are the service's: on a terminal they could move the
    // cursor or reorder a line.
    const auto file = options.Get("-o");
    if (!file && outIsTerminal)
        page = TerminalText(page, true);
    return WriteAll(page, file, out, err) ? 0 : 1;
}

} // namespace quenmark::cli
