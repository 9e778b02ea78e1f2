/*
 * Reads the arguments of `fetch` into a FetchPlan and hands it to RunFetch, whose result becomes
 * the exit status. Flags go straight into the plan, while options with a value are gathered and
 * left to ParseOptions. The order of the steps matters: the settings need the parsed options, and
 * the default language needs the settings. Folders are walked last, so a usage mistake is reported
 * before a large library is searched.
 */
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/Fetch.h"

#include "movie/MovieFiles.h"
#include "movie/MovieHash.h"
#include "platform/TextRules.h"
#include "workflow/Download.h"
#include "workflow/Search.h"
#include "workflow/SearchFields.h"
#include "workflow/Session.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <set>

namespace quenmark::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFetchUsage =
    "usage: quenmark-cli fetch [--lang LIST] [--force] [--dry-run] [--hi] [--json]\n"
    "                          [--no-fit] [--try-next N]\n"
    "                          [--config PATH] [--endpoint URL]\n"
    "                          [--api-key KEY | --api-key-file PATH] PATH...\n";

// Downloads spent per language on candidates that do not fit, at most.
constexpr int kMaxTryNext = 10;

// Folders of a library are walked at most this deep.
constexpr int kMaxFolderDepth = 32;

// `paths` holds the arguments as typed until CollectMovies turns them into movies; `plan` gets its
// flags during parsing and the rest in FetchCommand.
struct FetchOptions {
    std::vector<std::string> paths;
    FetchPlan plan;
    ParsedOptions service; // --config, --endpoint, --api-key, --lang
};

int UsageError(std::ostream& err, const std::string& problem) {
    err << "quenmark-cli: " << problem << '\n' << kFetchUsage;
    return 2;
}

// The extension comes with its dot, so "film.mkv" is tested as "mkv"; a name with no extension, or
// with a bare dot at its end, is no video. Only files found in folders are tested this way, not
// those named by the user.
bool IsVideo(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension.size() > 1 && IsMovieFileExtension(std::string_view(extension).substr(1));
}

// The flags, the value options and the paths; "--" ends the options.
std::optional<std::string> ParseFetchOptions(const std::vector<std::string>& args,
                                             FetchOptions& options) {
    static const std::set<std::string> kValues = {"--lang", "--config", "--endpoint", "--api-key",
                                                  "--api-key-file"};
    std::vector<std::string> valueArgs;
    bool onlyPaths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty variable in a script names nothing; said before anything runs.
        if (arg.empty())
            return "an empty path (\"\") names no movie file or folder";
        // A lone "-" counts as a path, and after "--" so does a name that starts with a dash, such
        // as "-film.mkv".
        if (onlyPaths || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "--force") {
            options.plan.force = true;
        } else if (arg == "--dry-run") {
            options.plan.dryRun = true;
        } else if (arg == "--hi") {
            options.plan.hearingImpaired = true;
        } else if (arg == "--json") {
            options.plan.json = true;
        } else if (arg == "--no-fit") {
            options.plan.fit = false;
        } else if (arg == "--try-next" || arg.starts_with("--try-next=")) {
            // "--try-next" is 10 characters long, so anything longer carries its value after the
            // '=' at index 10: "--try-next=3" gives "3" from index 11. The bare form takes the
            // next argument instead.
            const bool inline_ = arg.size() > 10;
            if (!inline_ && i + 1 >= args.size())
                return std::string("--try-next needs a number");
            const std::string value = inline_ ? arg.substr(11) : args[++i];
            const auto count = TryStrToInt(value);
            if (!count || *count < 0 || *count > kMaxTryNext)
                return "--try-next takes a number from 0 to " + std::to_string(kMaxTryNext);
            options.plan.tryNext = *count;
        } else {
            const std::string name = arg.substr(0, arg.find('='));
            if (!kValues.contains(name))
                return "unknown option '" + name + "'";
            // The option is passed on with its value, which skips the checks above: an empty value
            // or one starting with a dash is not taken for a path. If no argument follows, the
            // name goes alone and ParseOptions reports the missing value.
            valueArgs.push_back(arg);
            if (arg.find('=') == std::string::npos && i + 1 < args.size())
                valueArgs.push_back(args[++i]);
        }
    }
    options.service = ParseOptions(valueArgs, kValues);
    if (!options.service.error.empty())
        return options.service.error;
    if (options.paths.empty())
        return "name at least one movie file or folder";
    return std::nullopt;
}

// Adds the languages of `list` to the plan in the order given and stops at the first code with a
// problem. Empty entries and "all" add nothing, so the plan may still have no language afterwards;
// the caller deals with that.
std::optional<std::string> ReadLanguages(const std::string& list, FetchOptions& options) {
    std::set<std::string> seen;
    for (const auto& item : SplitCommaText(list)) {
        // A comma text entry may itself be a list ("hun,eng").
        std::string_view rest = item;
        // For "hun,eng" the first round takes "hun" and leaves "eng"; the second finds no comma,
        // takes "eng" and empties `rest`, which ends the loop.
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const std::string code = Trimmed(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (code.empty() || EqualIgnoringAsciiCase(code, "all"))
                continue;
            const SubtitleLanguage language = FindSubtitleLanguage(code);
            if (!language.problem.empty())
                return language.problem;
            // Duplicates are judged by the file code, so two spellings that lead to the same
            // subtitle file name are fetched once.
            if (seen.insert(language.fileCode).second)
                options.plan.languages.push_back({language.searchCode, language.fileCode});
        }
    }
    return std::nullopt;
}

// The movies named and those found under the folders named, each once, in
// order; a path that is neither is kept, to be reported.
std::vector<fs::path> CollectMovies(const std::vector<std::string>& paths) {
    // `movies` keeps the order and `seen` drops repeats. Paths are compared as written:
    // "films/a.mkv" named on its own and found again under "films" is listed once.
    std::vector<fs::path> movies;
    std::set<fs::path> seen;
    const auto add = [&](const fs::path& path) {
        if (seen.insert(path).second)
            movies.push_back(path);
    };
    for (const auto& name : paths) {
        const fs::path path(name);
        std::error_code ec;
        // A missing path also lands here, since the failed lookup answers false.
        if (!fs::is_directory(path, ec)) {
            add(path);
            continue;
        }
        std::vector<fs::path> found;
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied,
                                            ec);
        // When a step fails, `ec` ends the walk of this folder, and the movies found so far are
        // kept.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // Entries directly in the named folder have depth 0. A folder at the limit is still
            // looked at as an entry but not entered.
            if (it.depth() >= kMaxFolderDepth)
                it.disable_recursion_pending();
            // A link to nowhere is kept, to be reported as unreadable.
            std::error_code fileEc;
            // is_regular_file follows links, so a link to a movie passes and a broken one passes
            // only through is_symlink. A link to a folder would pass that way too, hence the
            // is_directory test after it.
            const bool file = it->is_regular_file(fileEc) || it->is_symlink(fileEc);
            if (file && !it->is_directory(fileEc) && IsVideo(it->path()))
                found.push_back(it->path());
        }
        // Directory order is unspecified, so each folder's finds are sorted to make runs
        // repeatable; the order of the arguments themselves stays.
        std::sort(found.begin(), found.end());
        for (const auto& movie : found)
            add(movie);
    }
    return movies;
}

} // namespace

bool HasSubtitle(const fs::path& movie, const std::string& iso) {
    return ExistingSubtitle(movie, iso).has_value();
}

int FetchCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const fs::path& exeDir, bool progressBar) {
    FetchOptions options;
    if (const auto problem = ParseFetchOptions(args, options))
        return UsageError(err, *problem);
    if (const auto problem = ConfigProblem(options.service))
        return UsageError(err, *problem);
    const ServiceSettings settings = ApplyServiceOptions(options.service, exeDir);
    std::string list = options.service.Get("--lang").value_or("");
    // With no --lang, only the first entry of the configured languages is used. An entry that is
    // itself a list, such as "hun,eng", still gives both.
    if (!options.service.Get("--lang")) {
        const auto entries = SplitCommaText(settings.languages);
        list = entries.empty() ? "" : entries.front();
    }
    if (const auto problem = ReadLanguages(list, options))
        return UsageError(err, *problem);
    FetchPlan& plan = options.plan;
    // An explicit --lang that yields nothing, such as "all" or "", is a usage error, while a
    // configuration that yields nothing falls back to English.
    if (plan.languages.empty()) {
        if (options.service.Get("--lang"))
            return UsageError(err, "--lang names no language");
        plan.languages.push_back({"eng", "en"});
    }
    plan.movies = CollectMovies(options.paths);
    plan.settings = settings;
    plan.progressBar = progressBar;
    return RunFetch(plan, out, err);
}

} // namespace quenmark::cli
