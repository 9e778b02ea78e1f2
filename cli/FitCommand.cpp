/*
 * Runs the fit command: it parses the arguments, settles which subtitles to work on, then fits or
 * undoes them one after another. Subtitles named in the arguments are used as given; with none,
 * those found beside the movie are taken. It returns 2 for bad arguments, 1 when the movie or its
 * subtitles are not found or a subtitle failed, and 0 otherwise.
 */
#include "cli/CliCommands.h"
#include "cli/FitText.h"
#include "cli/TerminalText.h"

#include "platform/JsonText.h"
#include "workflow/FitStep.h"

#include <ostream>

namespace quenmark::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFitUsage =
    "usage: quenmark-cli fit [--dry-run] [--json] [--undo] MOVIE [SUBTITLE...]\n";

struct FitArguments {
    fs::path movie;
    std::vector<fs::path> subtitles;
    bool dryRun = false;
    bool json = false;
    bool undo = false;
};

// Returns the problem as text, or nullopt once `parsed` is complete. Options and paths may be
// mixed; the first path is the movie, the rest are subtitles. An option must match exactly:
// "--json=1" is refused and reported as '--json'.
std::optional<std::string> ParseFitArguments(const std::vector<std::string>& args,
                                             FitArguments& parsed) {
    std::vector<std::string> paths;
    bool onlyPaths = false;
    for (const std::string& arg : args) {
        // A lone "-" and an empty argument count as paths, as does everything after "--", so "--
        // -a.mkv" names the movie "-a.mkv".
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-")
            paths.push_back(arg);
        else if (arg == "--")
            onlyPaths = true;
        else if (arg == "--dry-run")
            parsed.dryRun = true;
        else if (arg == "--json")
            parsed.json = true;
        else if (arg == "--undo")
            parsed.undo = true;
        else
            return "unknown option '" + arg.substr(0, arg.find('=')) + "'";
    }
    if (paths.empty())
        return "name the movie file";
    if (paths.front().empty())
        return "the movie's name is empty";
    parsed.movie = paths.front();
    for (std::size_t i = 1; i < paths.size(); ++i)
        parsed.subtitles.emplace_back(paths[i]);
    return std::nullopt;
}

void PrintReport(std::ostream& out, const FitReport& report, bool json) {
    const fit::FitOutcome& outcome = report.outcome;
    if (!json) {
        out << TerminalText(report.subtitle.string()) << ": "
            << TerminalText(FitOutcomeSentence(report)) << '\n';
        return;
    }
    // FitJsonMembers brings no braces of its own, so the object is opened and closed here, one per
    // line. An error takes the place of the outcome's reason.
    out << "{\"subtitle\":" << JsonQuoted(report.subtitle.string()) << ',' << FitJsonMembers(report)
        << ",\"reason\":" << JsonQuoted(report.error.value_or(outcome.reason)) << "}\n";
}

} // namespace

int FitCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    FitArguments parsed;
    if (const auto problem = ParseFitArguments(args, parsed)) {
        err << "quenmark-cli: " << *problem << '\n' << kFitUsage;
        return 2;
    }
    std::vector<fs::path> subtitles = parsed.subtitles;
    if (subtitles.empty()) {
        std::error_code error;
        // With the error code, exists() returns false instead of throwing, so a path that cannot
        // be examined also ends here.
        if (!fs::exists(parsed.movie, error)) {
            err << "quenmark-cli: " << TerminalText(parsed.movie.string()) << ": no such file\n";
            return 1;
        }
        subtitles = SubtitlesBeside(parsed.movie);
        if (subtitles.empty()) {
            err << "quenmark-cli: no subtitles beside " << TerminalText(parsed.movie.string())
                << " (named MOVIE.LANG.EXT); name them after the movie\n";
            return 1;
        }
    }
    FitStepOptions options;
    options.dryRun = parsed.dryRun;
    int status = 0;
    for (const fs::path& subtitle : subtitles) {
        if (parsed.undo) {
            // Here nullopt means success; a dry run never calls UndoFit. A failure is noted and
            // the loop goes on.
            if (const auto problem = parsed.dryRun ? std::nullopt : UndoFit(subtitle, options)) {
                err << "quenmark-cli: " << TerminalText(*problem) << '\n';
                status = 1;
            } else if (!parsed.dryRun) {
                out << TerminalText(subtitle.string()) << ": put back as it was before its fit\n";
            }
            continue;
        }
        const FitReport report = FitSubtitleFile(parsed.movie, subtitle, options);
        PrintReport(out, report, parsed.json);
        out.flush();
        if (report.error)
            status = 1;
    }
    return status;
}

} // namespace quenmark::cli
