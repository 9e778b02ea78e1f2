#pragma once

#include "fit/Fit.h"
#include "fit/MovieAudio.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenmark {

// Where the movies' speech profiles and the bytes from before each fit are
// kept: $XDG_CACHE_HOME/quenmark/fit (else ~/.cache/quenmark/fit).
std::filesystem::path FitCacheFolder();

struct FitStepOptions {
    bool dryRun = false;               // decide, write nothing (the profile is still kept)
    std::filesystem::path cacheFolder; // empty: FitCacheFolder()
    fit::FitOptions fit;
    fit::AnalyseOptions analyse;
};

// The movie's speech profile: from the cache (keyed by movie hash and size)
// when it has one, else analysed now and kept for the next fit.
std::variant<fit::SpeechProfile, fit::MediaError> MovieProfile(const std::filesystem::path& movie,
                                                               const FitStepOptions& options = {});

struct FitReport {
    std::filesystem::path subtitle;
    fit::FitOutcome outcome;
    bool written = false;             // the fitted text replaced the file
    std::optional<std::string> error; // the movie or the file could not be read or written
    bool noFilm = false;              // the movie file holds no film (FFmpeg finds none, or empty)
};

// Fits the subtitle file `subtitle` to `movie` and, when the verdict is
// Fitted, replaces it atomically, keeping its bytes from before for UndoFit.
// Any other verdict leaves the file as it was.
FitReport FitSubtitleFile(const std::filesystem::path& movie, const std::filesystem::path& subtitle,
                          const FitStepOptions& options = {});

// Puts back the bytes a fit replaced. The reason when it could not, else nullopt.
std::optional<std::string> UndoFit(const std::filesystem::path& subtitle,
                                   const FitStepOptions& options = {});

// The subtitles saved beside a movie under the names downloads give them
// (`MOVIE.LANG[.hi].EXT`, SubtitleBesideMovie), sorted.
std::vector<std::filesystem::path> SubtitlesBeside(const std::filesystem::path& movie);

// What a notice or a result line says of a fit: "fitted its timing (+2.4 s)",
// "it fits as it is", "its speech does not line up with this movie: it may be
// for another release or film", "its fit cannot be told: REASON".
std::string FitOutcomeSentence(const FitReport& report);

} // namespace quenmark
