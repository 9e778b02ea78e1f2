#include "workflow/FitStep.h"

#include "workflow/FitFiles.h"

#include "movie/MovieHash.h"
#include "platform/AtomicSave.h"
#include "platform/FileChecks.h"

#include <exception>

namespace quenmark {

namespace {

namespace fs = std::filesystem;
using fitfiles::CacheFolderOf;
using fitfiles::kMaxSubtitleBytes;
using fitfiles::kUndoMagic;
using fitfiles::ReadRegularFile;
using fitfiles::UndoFile;

// A kept profile of a three-hour film is a few hundred KB; anything far
// larger in its place is not ours.
constexpr std::size_t kMaxProfileBytes = 8 * 1024 * 1024;

} // namespace

std::variant<fit::SpeechProfile, fit::MediaError> MovieProfile(const fs::path& movie,
                                                               const FitStepOptions& options) {
    std::error_code error;
    // A folder, a FIFO or a device is the analysis's to refuse; hashing
    // one would block or fail less clearly.
    if (!fs::is_regular_file(movie, error))
        return fit::AnalyseMovie(movie, options.analyse);
    std::int64_t size = 0;
    std::string hash;
    try {
        GetMovieHash(movie.string(), size, hash);
    } catch (const std::exception& e) {
        return fit::MediaError{fit::MediaProblem::Unreadable, e.what()};
    }
    const fs::path folder = CacheFolderOf(options);
    const fs::path kept =
        folder.empty() ? fs::path() : folder / (hash + "-" + std::to_string(size) + ".profile");
    if (!kept.empty())
        if (const auto bytes = ReadRegularFile(kept, kMaxProfileBytes, false))
            if (auto profile = fit::DecodeProfile(*bytes))
                return std::move(*profile);
    auto analysed = fit::AnalyseMovie(movie, options.analyse);
    if (const auto* profile = std::get_if<fit::SpeechProfile>(&analysed))
        // Without a cache the next fit analyses again; nothing else is lost.
        if (!kept.empty() && MakePrivateFolder(folder))
            (void)SaveFileAtomically(kept, fit::EncodeProfile(*profile), true);
    return analysed;
}

FitReport FitSubtitleFile(const fs::path& movie, const fs::path& subtitle,
                          const FitStepOptions& options) {
    FitReport report;
    report.subtitle = subtitle;
    const auto original = ReadRegularFile(subtitle, kMaxSubtitleBytes);
    if (!original) {
        report.error = "cannot read " + subtitle.string();
        report.outcome.reason = *report.error;
        return report;
    }
    auto profile = MovieProfile(movie, options);
    if (const auto* problem = std::get_if<fit::MediaError>(&profile)) {
        report.error = problem->message;
        report.outcome.reason = problem->message;
        report.noFilm = problem->problem == fit::MediaProblem::NotMedia ||
                        problem->problem == fit::MediaProblem::Empty;
        return report;
    }
    report.outcome =
        fit::FitSubtitle(std::get<fit::SpeechProfile>(profile), *original, options.fit);
    if (report.outcome.unreadable)
        report.error = report.outcome.reason;
    if (report.outcome.verdict != fit::Verdict::Fitted || options.dryRun)
        return report;
    const fs::path folder = CacheFolderOf(options);
    if (folder.empty() || !MakePrivateFolder(folder) || !MakePrivateFolder(folder / "undo")) {
        report.error = "no cache folder to keep the subtitle's bytes from before the fit in";
        return report;
    }
    // Undo puts the old bytes back only over the fitted ones, never over an edit.
    const std::string undo = std::string(kUndoMagic) + NameForText(report.outcome.fittedBytes) +
                             '\n' + fs::absolute(subtitle).string() + '\n' + *original;
    if (const auto failed = SaveFileAtomically(UndoFile(folder, subtitle), undo, true)) {
        report.error = failed->message;
        return report;
    }
    // A file saved over it while the film was analysed is not ours to replace.
    if (ReadRegularFile(subtitle, kMaxSubtitleBytes) != original) {
        report.error =
            subtitle.string() + " changed while it was being fitted; it was left as it is";
        return report;
    }
    if (const auto failed = SaveFileAtomically(subtitle, report.outcome.fittedBytes, true)) {
        report.error = failed->message;
        return report;
    }
    report.written = true;
    return report;
}

} // namespace quenmark
