#pragma once

#include "fit/SpeechProfile.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace quenmark::fit {

enum class MediaProblem {
    NotFound,    // no such file
    NotAFile,    // a folder, a FIFO, a device
    Empty,       // zero bytes
    Unreadable,  // no permission, an I/O error
    NotMedia,    // FFmpeg recognises no container in it
    NoDecoder,   // an audio codec this FFmpeg lacks
    Corrupt,     // the audio could not be decoded (truncated, damaged)
    TooLong,     // past the decode bounds
};

struct MediaError {
    MediaProblem problem = MediaProblem::Corrupt;
    std::string message; // a sentence for the user: "Movie.mkv has no audio track"
};

// Bounds against hostile files; defaults fit any real film.
struct AnalyseOptions {
    unsigned threads = 0;                          // 0: one per core
    std::int64_t probeBytes = 8 * 1024 * 1024;     // what the container probe may read
    double maxDurationSeconds = 8 * 3600.0;        // longer claimed or decoded: TooLong
    std::size_t maxPacketBytes = 4 * 1024 * 1024;  // one compressed audio packet
    std::size_t maxTextCues = 100000;              // per embedded text track
};

// Opens the movie, picks its default audio track (else the first), decodes
// it in parallel ranges, resamples to a low-rate mono signal and marks where
// people speak; reads the duration, the video frame rate and the embedded
// text subtitle tracks. Never keeps the whole signal in memory. A media file
// without any audio track gives a profile with `hasAudio` false (its text
// tracks and frame rate may still serve).
std::variant<SpeechProfile, MediaError> AnalyseMovie(const std::filesystem::path& movie,
                                                     const AnalyseOptions& options = {});

} // namespace quenmark::fit
