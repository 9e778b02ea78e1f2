/*
 * Turns a movie's path into an opened FFmpeg context, or into a `MediaError` carrying a sentence
 * to show. `CheckPath` asks only the file system, while `OpenMedia` opens and probes the content
 * under the caller's deadline. `OpenMedia` doesn't repeat the checks, so `CheckPath` has to come
 * first to keep folders and devices away from it.
 */
#include "fit/AvOpen.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <sys/stat.h>

namespace quenmark::fit::av {
namespace {

// A hostile size field fails instead of taking the memory.
constexpr std::size_t kMaxAllocBytes = 128 * 1024 * 1024;

} // namespace

void SetUpFfmpegOnce() {
    // Both settings are process-wide; threads arriving together wait here until the first has
    // applied them.
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(kMaxAllocBytes);
    });
}

std::string Name(const std::filesystem::path& path) {
    return path.filename().string();
}

MediaError Fail(MediaProblem problem, std::string message) {
    return {problem, std::move(message)};
}

std::optional<MediaError> CheckPath(const std::filesystem::path& movie) {
    struct stat st {};
    // `stat` follows links: a link to a movie passes, a dangling one counts as not found.
    if (::stat(movie.c_str(), &st) != 0) {
        // ENOTDIR comes from a path such as "a.mkv/b.mkv", where a parent is a plain file.
        if (errno == ENOENT || errno == ENOTDIR)
            return Fail(MediaProblem::NotFound, "There is no file " + movie.string() + ".");
        return Fail(MediaProblem::Unreadable, Name(movie) + " cannot be read.");
    }
    if (S_ISDIR(st.st_mode))
        return Fail(MediaProblem::NotAFile, Name(movie) + " is a folder, not a movie file.");
    if (!S_ISREG(st.st_mode))
        return Fail(MediaProblem::NotAFile, Name(movie) + " is not a regular file.");
    if (st.st_size == 0)
        return Fail(MediaProblem::Empty, Name(movie) + " is empty.");
    // `stat` needs no read permission on the file, so opening may still be refused.
    return std::nullopt;
}

std::variant<AvFormatPtr, MediaError> OpenMedia(const std::filesystem::path& movie,
                                                const AnalyseOptions& options, Deadline& deadline) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return Fail(MediaProblem::Unreadable, "Out of memory opening " + Name(movie) + ".");
    // Set before the open, so that the deadline covers the opening too.
    raw->interrupt_callback = {&Deadline::Interrupt, &deadline};
    raw->probesize = std::max<std::int64_t>(32, options.probeBytes);
    // In microseconds: 2.5 seconds become 2500000.
    raw->max_analyze_duration = static_cast<std::int64_t>(options.probeSeconds * AV_TIME_BASE);
    AvDictionary dict;
    // The movie's own file and nothing else: no network, no other protocol a
    // playlist inside it might name.
    dict.Set("protocol_whitelist", "file");
    // The "file:" prefix keeps a name such as "http:x.mkv" a file name.
    const std::string url = "file:" + std::filesystem::absolute(movie).string();
    if (const int rc = avformat_open_input(&raw, url.c_str(), nullptr, dict.Address()); rc < 0) {
        // avformat_open_input frees the context when it fails.
        if (rc == AVERROR_EXIT)
            return Fail(MediaProblem::TooLong, Name(movie) + " took too long to open.");
        if (rc == AVERROR(EACCES) || rc == AVERROR(EIO))
            return Fail(MediaProblem::Unreadable, Name(movie) + " cannot be read.");
        return Fail(MediaProblem::NotMedia,
                    Name(movie) + " is not a media file that FFmpeg can read, or it is damaged.");
    }
    // Ownership starts only after success; from here each return closes the context.
    AvFormatPtr ctx(raw);
    // A failed probe alone is no error: the context is returned with what was found, unless the
    // deadline has passed.
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0 && deadline.Passed())
        return Fail(MediaProblem::TooLong, Name(movie) + " took too long to open.");
    return ctx;
}

} // namespace quenmark::fit::av
