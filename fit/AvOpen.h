#pragma once

#include "fit/AvHandles.h"
#include "fit/MovieAudio.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace quenmark::fit::av {

using Clock = std::chrono::steady_clock;

// FFmpeg silent on stderr, and no single allocation of its past a bound.
void SetUpFfmpegOnce();

// The file's name, for the sentences of errors.
std::string Name(const std::filesystem::path& path);

MediaError Fail(MediaProblem problem, std::string message);

// What stat says against reading the path: missing, a folder, a FIFO or
// device (never opened: reading one may block or never end), empty.
std::optional<MediaError> CheckPath(const std::filesystem::path& movie);

// Every blocking read of FFmpeg's asks this whether to give up.
struct Deadline {
    Clock::time_point until;
    std::atomic<bool> stop{false}; // another range failed: the rest give up too
    bool Passed() const { return stop.load(std::memory_order_relaxed) || Clock::now() > until; }
    static int Interrupt(void* self) { return static_cast<Deadline*>(self)->Passed() ? 1 : 0; }
};

// The movie opened as a local file only, its probe bounded by `options`, its
// reads by `deadline` (which must outlive the context).
std::variant<AvFormatPtr, MediaError> OpenMedia(const std::filesystem::path& movie,
                                                const AnalyseOptions& options, Deadline& deadline);

} // namespace quenmark::fit::av
