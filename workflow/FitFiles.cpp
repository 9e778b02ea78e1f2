/*
 * Reads subtitles and undo files under a size cap, undoes a fit, finds the subtitles saved beside
 * a movie and puts a fit's result into words. FitSubtitleFile saves an undo file before it
 * replaces the subtitle; UndoFit finds it by the same name and puts the old bytes back only while
 * the subtitle still holds the fitted ones. Both must use the same cache folder and undo layout.
 */
#include "workflow/FitStep.h"

#include "workflow/FitFiles.h"

#include "platform/AtomicSave.h"
#include "platform/FileChecks.h"
#include "platform/FileDescriptor.h"
#include "service/SubtitleExtensions.h"
#include "workflow/Download.h"
#include "workflow/KeptSession.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmark {

namespace fitfiles {

namespace fs = std::filesystem;

fs::path CacheFolderOf(const FitStepOptions& options) {
    return options.cacheFolder.empty() ? FitCacheFolder() : options.cacheFolder;
}

std::optional<std::string> ReadRegularFile(const fs::path& path, std::size_t cap,
                                           bool followLinks) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below can turn it down.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW);
    const FileDescriptor fd(::open(path.c_str(), flags));
    if (!fd)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    // The open descriptor is checked, not the path, so the type is that of the very file read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::string data;
        char buffer[65536];
        bool failed = false;
        // Stops at `cap` without telling whether more followed: a result of exactly `cap` bytes
        // may be cut short. An empty file gives an empty string, not nullopt.
        while (data.size() < cap) {
            const ssize_t got =
                ::read(fd.Get(), buffer, std::min(sizeof buffer, cap - data.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            data.append(buffer, static_cast<std::size_t>(got));
        }
        if (!failed)
            bytes = std::move(data);
    }
    return bytes;
}

// Named from the absolute path, so that a fit and an undo started in different folders meet at the
// same file. Links are not resolved: a path through one counts as another subtitle.
fs::path UndoFile(const fs::path& folder, const fs::path& subtitle) {
    std::error_code error;
    const fs::path absolute = fs::absolute(subtitle, error);
    return folder / "undo" / (NameForText((error ? subtitle : absolute).string()) + ".undo");
}

} // namespace fitfiles

namespace {

namespace fs = std::filesystem;
using fitfiles::CacheFolderOf;
using fitfiles::kMaxSubtitleBytes;
using fitfiles::kUndoMagic;
using fitfiles::ReadRegularFile;
using fitfiles::UndoFile;

std::string SignedSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f s", seconds);
    return text;
}

// A language code as downloads write it: two or three letters, maybe with
// a region ("pt-br").
bool IsLanguageCode(std::string_view code) {
    const auto letters = [](std::string_view part) {
        return part.size() >= 2 && part.size() <= 3 &&
               std::all_of(part.begin(), part.end(),
                           [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    };
    // Only the first dash or underscore splits: "pt-br" gives "pt" and "br", while "pt-br-x"
    // leaves "br-x", which is not two or three letters and fails.
    const auto dash = code.find_first_of("-_");
    if (dash == std::string_view::npos)
        return letters(code);
    return letters(code.substr(0, dash)) && letters(code.substr(dash + 1));
}

} // namespace

// Empty when there is no absolute cache or home folder. MovieProfile then analyses without keeping
// the profile, and FitSubtitleFile writes no fitted text, as it could not be undone.
fs::path FitCacheFolder() {
    const auto folder = KeptSessionFolder();
    return folder ? *folder / "fit" : fs::path();
}

std::optional<std::string> UndoFit(const fs::path& subtitle, const FitStepOptions& options) {
    const fs::path folder = CacheFolderOf(options);
    const fs::path file = folder.empty() ? fs::path() : UndoFile(folder, subtitle);
    const auto kept =
        file.empty() ? std::nullopt : ReadRegularFile(file, 2 * kMaxSubtitleBytes + 4096, false);
    if (!kept || !kept->starts_with(kUndoMagic))
        return "no fit of " + subtitle.string() + " to undo";
    std::string_view rest = std::string_view(*kept).substr(kUndoMagic.size());
    // Takes one line off the front of `rest`. After the name and the path, what remains is the old
    // subtitle, its own line breaks included.
    const auto line = [&rest]() {
        const auto end = rest.find('\n');
        const std::string_view text = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return text;
    };
    const std::string_view fittedName = line();
    const std::string_view path = line();
    if (path != fs::absolute(subtitle).string())
        return "no fit of " + subtitle.string() + " to undo";
    const auto current = ReadRegularFile(subtitle, kMaxSubtitleBytes);
    // An edit made since the fit gives the bytes another name; putting the old ones back would
    // wipe it out.
    if (!current || NameForText(*current) != fittedName)
        return subtitle.string() + " was changed after its fit; it was left as it is";
    if (const auto failed = SaveFileAtomically(subtitle, rest, true))
        return failed->message;
    // Removed only once the old bytes are in place: a failed save leaves the undo file for another
    // try.
    std::error_code error;
    fs::remove(file, error);
    return std::nullopt;
}

std::vector<fs::path> SubtitlesBeside(const fs::path& movie) {
    std::vector<fs::path> found;
    std::error_code error;
    // A bare file name has no parent, so the current folder is listed; the results are still built
    // on the empty parent and come out as bare names too.
    const fs::path folder = movie.parent_path().empty() ? fs::path(".") : movie.parent_path();
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string extension = it->path().extension().string();
        if (extension.size() < 2 || !IsSubtitleExtension(std::string_view(extension).substr(1)))
            continue;
        // The language and hearing-impaired mark read off the name, then the
        // name a download of them gets: only that name is one of the movie's.
        std::string_view rest = std::string_view(name).substr(0, name.size() - extension.size());
        const bool hearingImpaired = rest.ends_with(".hi");
        if (hearingImpaired)
            rest.remove_suffix(3);
        const auto dot = rest.rfind('.');
        const std::string_view language =
            dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        std::error_code fileError;
        if (IsLanguageCode(language) &&
            SubtitleBesideMovie(movie, language, hearingImpaired, extension.substr(1)).filename() ==
                name &&
            it->is_regular_file(fileError))
            found.push_back(movie.parent_path() / it->path().filename());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string FitOutcomeSentence(const FitReport& report) {
    const fit::FitOutcome& outcome = report.outcome;
    // FitSubtitleFile leaves the Fitted verdict standing when a later step, such as saving, fails,
    // so the error has to be looked at before the verdict.
    if (report.error && outcome.verdict == fit::Verdict::Fitted)
        return "its timing could not be corrected: " + *report.error;
    if (report.error)
        return "its fit cannot be told: " + *report.error;
    switch (outcome.verdict) {
    case fit::Verdict::Fitted: {
        std::string text = "fitted its timing (" + SignedSeconds(outcome.offsetSeconds);
        // A speed of 1 is left out, with a little room for rounding. An offset of 2.4, a speed of
        // 1.0427 and one split give "fitted its timing (+2.4 s, speed 1.0427, 1 break)".
        if (std::abs(outcome.speed - 1.0) > 1e-6) {
            char speed[32];
            std::snprintf(speed, sizeof speed, ", speed %.4f", outcome.speed);
            text += speed;
        }
        if (outcome.splits > 0)
            text += ", " + std::to_string(outcome.splits) +
                    (outcome.splits == 1 ? " break" : " breaks");
        return text + ")";
    }
    case fit::Verdict::FitsAsItIs:
        return "it fits as it is";
    case fit::Verdict::DoesNotFit:
        return "its speech does not line up with this movie: it may be for another release or "
               "film";
    case fit::Verdict::CannotTell:
        return "its fit cannot be told: " +
               (outcome.reason.empty() ? std::string("no speech found") : outcome.reason);
    }
    return "its fit cannot be told";
}

} // namespace quenmark
