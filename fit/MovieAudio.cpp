#include "fit/MovieAudio.h"

#include "fit/AvHandles.h"
#include "fit/AvOpen.h"
#include "fit/MonoResampler.h"
#include "fit/SpeechDetector.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

namespace quenmark::fit {
namespace {

using av::Clock;
using av::Deadline;
using av::Fail;
using av::Name;

// A range's thread starts this far before its range, so that the decoder and
// the detector's quiet between sounds have settled when its first frame counts.
constexpr double kPrerollSeconds = 3.0;
// Past its range, a thread keeps demuxing (not decoding) this long for text
// cues that a container stores after the audio beside them.
constexpr double kCueMarginSeconds = 5.0;
// Ranges shorter than this are not worth a thread.
constexpr double kMinRangeSeconds = 10.0;
constexpr unsigned kMaxThreads = 16;
// A file may claim thousands of streams; no film has more text tracks.
constexpr std::size_t kMaxTextTracks = 64;
// Audio whose timestamps jump by more than this starts again at the new time.
constexpr std::int64_t kResyncSamples = kDetectorRate / 10;
constexpr std::int64_t kSamplesPerFrame = kDetectorFrameSamples;
constexpr int kFramesPerSecond = 1000 / SpeechProfile::kFrameMs;

bool IsTextSubtitle(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_SRT:
    case AV_CODEC_ID_ASS:
    case AV_CODEC_ID_SSA:
    case AV_CODEC_ID_MOV_TEXT:
    case AV_CODEC_ID_WEBVTT:
    case AV_CODEC_ID_TEXT:
        return true;
    default:
        return false;
    }
}

// The film's facts, from the first opening; every range thread reads the
// same streams by index.
struct Layout {
    int audio = -1;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    std::vector<int> text;
    std::vector<AVCodecID> textCodecs;
    std::int64_t origin = 0; // the film's time 0, in AV_TIME_BASE
    std::optional<double> duration;
    bool durationGuessed = false; // from the bit rate: no measure of a cut-off file
};

Layout ReadLayout(AVFormatContext* ctx) {
    Layout layout;
    int firstAudio = -1;
    int defaultAudio = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const AVCodecParameters* par = st->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (firstAudio < 0)
                firstAudio = static_cast<int>(i);
            if (defaultAudio < 0 && (st->disposition & AV_DISPOSITION_DEFAULT) != 0)
                defaultAudio = static_cast<int>(i);
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE && IsTextSubtitle(par->codec_id) &&
                   layout.text.size() < kMaxTextTracks) {
            layout.text.push_back(static_cast<int>(i));
            layout.textCodecs.push_back(par->codec_id);
        }
    }
    layout.audio = defaultAudio >= 0 ? defaultAudio : firstAudio;
    if (layout.audio >= 0)
        layout.audioCodec = ctx->streams[layout.audio]->codecpar->codec_id;
    // Players count from the file's first moment (a transport stream's clock
    // starts anywhere); a start before 0 is only an encoder's priming.
    if (ctx->start_time != AV_NOPTS_VALUE && ctx->start_time > 0)
        layout.origin = ctx->start_time;
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        layout.duration = static_cast<double>(ctx->duration) / AV_TIME_BASE;
    layout.durationGuessed = ctx->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    return layout;
}

std::optional<double> VideoFps(const AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        // Cover art is a video stream of one picture.
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
            (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
            continue;
        for (const AVRational rate : {st->avg_frame_rate, st->r_frame_rate}) {
            if (rate.num > 0 && rate.den > 0) {
                const double fps = av_q2d(rate);
                if (fps > 0 && fps <= 1000)
                    return fps;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// What one thread found in its range of the film.
struct Slice {
    std::vector<FrameObservation> frames; // from the range's first frame on
    std::vector<std::vector<Cue>> cues;   // per text track of the layout
    std::optional<MediaError> error;
    std::int64_t decoded = 0;       // audio frames out of the decoder
    std::int64_t damaged = 0;       // packets the decoder refused
    std::int64_t reachedFrame = -1; // the last 10 ms frame that got sound
};

struct Range {
    std::int64_t first = 0; // 10 ms frames
    std::int64_t end = 0;   // exclusive; INT64_MAX: to the end of the file
};

class RangeReader {
public:
    RangeReader(AVFormatContext* ctx, const Layout& layout, const Range& range,
                const AnalyseOptions& options, Deadline& deadline,
                const std::filesystem::path& movie)
        : ctx_(ctx), layout_(layout), range_(range), options_(options), deadline_(deadline),
          movie_(movie) {
        slice_.cues.resize(layout.text.size());
        if (range.end != INT64_MAX)
            slice_.frames.resize(static_cast<std::size_t>(range.end - range.first));
    }

    Slice Read() {
        if (layout_.audio >= 0) {
            if (auto error = OpenDecoder()) {
                slice_.error = std::move(error);
                return std::move(slice_);
            }
        } else {
            DiscardAllBut(-1);
        }
        AvPacketPtr packet(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet || !frame_)
            return Failed(MediaProblem::Unreadable, "Out of memory reading " + Name(movie_) + ".");
        SeekToRange();
        bool decoding = layout_.audio >= 0;
        const AVRational audioBase =
            layout_.audio >= 0 ? ctx_->streams[layout_.audio]->time_base : AVRational{1, 1};
        while (true) {
            const int rc = av_read_frame(ctx_, packet.get());
            if (rc < 0) {
                if (rc == AVERROR_EXIT || deadline_.Passed())
                    return TookTooLong();
                // The end of the file, or as far as a damaged one goes.
                if (decoding)
                    Decode(nullptr);
                break;
            }
            const int index = packet->stream_index;
            if (index == layout_.audio && layout_.audio >= 0) {
                const std::int64_t at = PacketFrame(*packet, audioBase);
                if (!decoding) {
                    if (at != AV_NOPTS_VALUE &&
                        at >= range_.end +
                                  static_cast<std::int64_t>(kCueMarginSeconds * kFramesPerSecond))
                        break;
                } else if (static_cast<std::size_t>(packet->size) > options_.maxPacketBytes) {
                    return Failed(MediaProblem::Corrupt,
                                  Name(movie_) + " has a damaged audio track: one packet of it "
                                                 "is far too large.");
                } else if (at == AV_NOPTS_VALUE ||
                           at >= range_.first - static_cast<std::int64_t>((kPrerollSeconds + 1) *
                                                                          kFramesPerSecond)) {
                    Decode(packet.get());
                    if (slice_.error)
                        return std::move(slice_);
                    decoding =
                        range_.end == INT64_MAX || nextSample_ < range_.end * kSamplesPerFrame;
                }
            } else if (const auto track =
                           std::find(layout_.text.begin(), layout_.text.end(), index);
                       track != layout_.text.end()) {
                KeepCue(static_cast<std::size_t>(track - layout_.text.begin()), *packet);
            }
            av_packet_unref(packet.get());
        }
        return std::move(slice_);
    }

private:
    Slice Failed(MediaProblem problem, std::string message) {
        slice_.error = Fail(problem, std::move(message));
        return std::move(slice_);
    }
    Slice TookTooLong() {
        if (!slice_.error)
            slice_.error = Fail(MediaProblem::TooLong, Name(movie_) + " took too long to read.");
        return std::move(slice_);
    }

    // The demuxer skips the picture and every track not read here.
    void DiscardAllBut(int audio) {
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
            const int index = static_cast<int>(i);
            const bool wanted =
                index == audio ||
                std::find(layout_.text.begin(), layout_.text.end(), index) != layout_.text.end();
            ctx_->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
    }

    std::optional<MediaError> OpenDecoder() {
        AVStream* stream = ctx_->streams[layout_.audio];
        DiscardAllBut(layout_.audio);
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec && stream->codecpar->codec_id == AV_CODEC_ID_NONE)
            return Fail(MediaProblem::NoDecoder,
                        Name(movie_) + " has its audio in a codec that FFmpeg does not know.");
        if (!codec)
            return Fail(MediaProblem::NoDecoder, Name(movie_) + " has its audio in " +
                                                     avcodec_get_name(stream->codecpar->codec_id) +
                                                     ", which this FFmpeg cannot decode.");
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0)
            return Fail(MediaProblem::Unreadable, "Out of memory reading " + Name(movie_) + ".");
        decoder_->pkt_timebase = stream->time_base;
        AvDictionary opts;
        // Decoders that can mix 5.1 down themselves do it cheaper than the
        // resampler; DTS-HD's extensions add nothing to finding speech.
        opts.Set("downmix", "mono");
        opts.Set("core_only", "1");
        if (avcodec_open2(decoder_.get(), codec, opts.Address()) < 0)
            return Fail(MediaProblem::NoDecoder, Name(movie_) + " has its audio in " + codec->name +
                                                     ", which this FFmpeg cannot decode.");
        return std::nullopt;
    }

    void SeekToRange() {
        if (range_.first <= 0)
            return;
        const double seconds =
            std::max(0.0, static_cast<double>(range_.first) / kFramesPerSecond - kPrerollSeconds);
        const std::int64_t target =
            layout_.origin + static_cast<std::int64_t>(seconds * AV_TIME_BASE);
        // Matroska's index often lists only the picture's keyframes; seeking by
        // the audio would parse every cluster up to the target (about 0.1 s
        // to the middle of two hours). Where the container cannot seek, the
        // range reads from the start and skips what lies before it.
        if (const int video = MatroskaIndexedVideo(); video >= 0) {
            // Without an index the seek looks for the picture's keyframes,
            // which it would never see discarded.
            AVStream* st = ctx_->streams[video];
            const AVDiscard discard = st->discard;
            st->discard = AVDISCARD_DEFAULT;
            av_seek_frame(ctx_, video, av_rescale_q(target, AV_TIME_BASE_Q, st->time_base),
                          AVSEEK_FLAG_BACKWARD);
            st->discard = discard;
        } else {
            av_seek_frame(ctx_, -1, target, AVSEEK_FLAG_BACKWARD);
        }
    }

    // The picture's stream of a Matroska file; -1 for a file without one, or
    // for other containers, whose index covers the audio too or is absent.
    int MatroskaIndexedVideo() const {
        if (std::string_view(ctx_->iformat->name).find("matroska") == std::string_view::npos)
            return -1;
        for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
            const AVStream* st = ctx_->streams[i];
            if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
                return static_cast<int>(i);
        }
        return -1;
    }

    // A packet's time in 10 ms frames of the film, AV_NOPTS_VALUE if unknown.
    std::int64_t PacketFrame(const AVPacket& packet, AVRational base) const {
        const std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (ts == AV_NOPTS_VALUE)
            return AV_NOPTS_VALUE;
        return av_rescale_q(ts, base, {1, kFramesPerSecond}) -
               av_rescale_q(layout_.origin, AV_TIME_BASE_Q, {1, kFramesPerSecond});
    }

    void KeepCue(std::size_t track, const AVPacket& packet) {
        const AVRational base = ctx_->streams[layout_.text[track]]->time_base;
        const std::int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        if (ts == AV_NOPTS_VALUE || packet.size <= 0)
            return;
        // mp4 fills the gaps between cues with samples of empty text (a
        // 16-bit length of 0).
        if (layout_.textCodecs[track] == AV_CODEC_ID_MOV_TEXT &&
            (packet.size < 2 || (packet.data[0] == 0 && packet.data[1] == 0)))
            return;
        const Millis start = av_rescale_q(ts, base, {1, 1000}) -
                             av_rescale_q(layout_.origin, AV_TIME_BASE_Q, {1, 1000});
        // Each cue belongs to the range its start falls in, so that no two
        // threads keep it.
        const Millis first = range_.first * SpeechProfile::kFrameMs;
        const Millis end =
            range_.end == INT64_MAX ? INT64_MAX : range_.end * SpeechProfile::kFrameMs;
        if ((start < first && range_.first > 0) || start >= end ||
            slice_.cues[track].size() >= options_.maxTextCues)
            return;
        const Millis length =
            packet.duration > 0 ? av_rescale_q(packet.duration, base, {1, 1000}) : 0;
        slice_.cues[track].push_back({start, start + length});
    }

    void Decode(const AVPacket* packet) {
        int rc = avcodec_send_packet(decoder_.get(), packet);
        if (rc < 0 && rc != AVERROR_EOF) {
            ++slice_.damaged;
            if (rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN))
                return;
        }
        while ((rc = avcodec_receive_frame(decoder_.get(), frame_.get())) >= 0) {
            ++slice_.decoded;
            Consume(*frame_);
            av_frame_unref(frame_.get());
            if (slice_.error)
                return;
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            ++slice_.damaged;
    }

    void Consume(const AVFrame& frame) {
        const auto samples = resampler_.Convert(frame);
        if (!samples) {
            ++slice_.damaged;
            return;
        }
        const std::int64_t ts = frame.best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE) {
            const AVRational base = ctx_->streams[layout_.audio]->time_base;
            const std::int64_t at =
                av_rescale_q(ts, base, {1, kDetectorRate}) -
                av_rescale_q(layout_.origin, AV_TIME_BASE_Q, {1, kDetectorRate});
            if (!placed_ || std::llabs(at - nextSample_) > kResyncSamples) {
                nextSample_ = at;
                placed_ = true;
            }
        }
        placed_ = true;
        Place(*samples);
    }

    // Lays the samples at nextSample_ on, completing 10 ms frames as they
    // fill; a frame entered midway (after a jump) starts with silence.
    void Place(std::span<const std::int16_t> in) {
        if (nextSample_ < 0) {
            const auto skip =
                std::min<std::size_t>(in.size(), static_cast<std::size_t>(-nextSample_));
            in = in.subspan(skip);
            nextSample_ += static_cast<std::int64_t>(skip);
        }
        while (!in.empty()) {
            const std::int64_t frame = nextSample_ / kSamplesPerFrame;
            const auto offset = static_cast<std::size_t>(nextSample_ % kSamplesPerFrame);
            if (frame != pendingFrame_) {
                pendingFrame_ = frame;
                if (offset != 0)
                    pending_.fill(0);
            }
            const std::size_t n = std::min(in.size(), pending_.size() - offset);
            std::copy_n(in.begin(), n, pending_.begin() + static_cast<std::ptrdiff_t>(offset));
            in = in.subspan(n);
            nextSample_ += static_cast<std::int64_t>(n);
            if (offset + n == pending_.size())
                Complete(frame);
        }
    }

    void Complete(std::int64_t frame) {
        const FrameObservation seen = detector_.Observe(pending_);
        if (frame < range_.first || frame >= range_.end)
            return;
        const auto maxFrames =
            static_cast<std::int64_t>(options_.maxDurationSeconds * kFramesPerSecond);
        if (frame >= maxFrames) {
            slice_.error = Fail(MediaProblem::TooLong, Name(movie_) + " is too long to analyse.");
            return;
        }
        const auto index = static_cast<std::size_t>(frame - range_.first);
        if (index >= slice_.frames.size())
            slice_.frames.resize(std::max(index + 1, slice_.frames.size() * 3 / 2));
        slice_.frames[index] = seen;
        slice_.reachedFrame = std::max(slice_.reachedFrame, frame);
    }

    AVFormatContext* ctx_;
    const Layout& layout_;
    Range range_;
    const AnalyseOptions& options_;
    Deadline& deadline_;
    const std::filesystem::path& movie_;
    Slice slice_;
    AvCodecPtr decoder_;
    AvFramePtr frame_;
    MonoResampler resampler_{kDetectorRate};
    SpeechDetector detector_;
    std::array<std::int16_t, kSamplesPerFrame> pending_{};
    std::int64_t pendingFrame_ = -1;
    std::int64_t nextSample_ = 0;
    bool placed_ = false;

public:
    RangeReader(const RangeReader&) = delete;
    RangeReader& operator=(const RangeReader&) = delete;
};

std::string Timecode(double seconds) {
    const auto s = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

unsigned ThreadCount(const AnalyseOptions& options, const Layout& layout) {
    if (!layout.duration)
        return 1;
    unsigned n = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
    n = std::clamp(n, 1U, kMaxThreads);
    const auto ranges = static_cast<unsigned>(std::max(1.0, *layout.duration / kMinRangeSeconds));
    return std::min(n, ranges);
}

// Each range's own opening of the file, its own decoder: FFmpeg's contexts
// are not shared between threads.
Slice ReadRangeApart(const std::filesystem::path& movie, const Layout& layout, Range range,
                     const AnalyseOptions& options, Deadline& deadline) {
    auto opened = av::OpenMedia(movie, options, deadline);
    if (auto* error = std::get_if<MediaError>(&opened)) {
        Slice failed;
        failed.error = std::move(*error);
        return failed;
    }
    AVFormatContext* ctx = std::get<AvFormatPtr>(opened).get();
    if (static_cast<int>(ctx->nb_streams) <= layout.audio ||
        ctx->streams[layout.audio]->codecpar->codec_id != layout.audioCodec) {
        Slice failed;
        failed.error = Fail(MediaProblem::Corrupt, Name(movie) + " reads differently each time.");
        return failed;
    }
    return RangeReader(ctx, layout, range, options, deadline, movie).Read();
}

} // namespace

std::variant<SpeechProfile, MediaError> AnalyseMovie(const std::filesystem::path& movie,
                                                     const AnalyseOptions& options) {
    if (auto error = av::CheckPath(movie))
        return *error;
    av::SetUpFfmpegOnce();
    Deadline deadline;
    deadline.until = Clock::now() + std::chrono::milliseconds(
                                        static_cast<std::int64_t>(options.timeLimitSeconds * 1000));
    auto opened = av::OpenMedia(movie, options, deadline);
    if (auto* error = std::get_if<MediaError>(&opened))
        return *error;
    AvFormatPtr first = std::move(std::get<AvFormatPtr>(opened));
    const Layout layout = ReadLayout(first.get());

    SpeechProfile profile;
    profile.videoFps = VideoFps(first.get());
    profile.durationSeconds = layout.duration.value_or(0);
    for (int index : layout.text) {
        const AVStream* st = first->streams[index];
        EmbeddedTrack track;
        if (const AVDictionaryEntry* lang = av_dict_get(st->metadata, "language", nullptr, 0))
            track.language = lang->value;
        track.codec = avcodec_get_name(st->codecpar->codec_id);
        profile.tracks.push_back(std::move(track));
    }
    if (layout.duration && *layout.duration > options.maxDurationSeconds)
        return Fail(MediaProblem::TooLong,
                    Name(movie) + " is too long to analyse (" + Timecode(*layout.duration) + ").");
    if (layout.audio < 0) {
        profile.hasAudio = false;
        if (layout.text.empty())
            return profile;
    }
    // Without audio one pass reads the text tracks alone.
    const unsigned threads = profile.hasAudio ? ThreadCount(options, layout) : 1;
    const std::int64_t total =
        layout.duration ? static_cast<std::int64_t>(std::ceil(*layout.duration * kFramesPerSecond))
                        : 0;
    std::vector<Range> ranges(threads);
    for (unsigned i = 0; i < threads; ++i) {
        ranges[i].first = total * i / threads;
        ranges[i].end = i + 1 == threads ? INT64_MAX : total * (i + 1) / threads;
    }
    std::vector<Slice> slices(threads);
    // The range that failed first tells why; the others then stop, and
    // their "took too long" says nothing.
    std::atomic<int> failed{-1};
    auto finish = [&](unsigned i) {
        if (!slices[i].error)
            return;
        int none = -1;
        failed.compare_exchange_strong(none, static_cast<int>(i));
        deadline.stop = true;
    };
    {
        std::vector<std::jthread> workers;
        for (unsigned i = 1; i < threads; ++i)
            workers.emplace_back([&, i] {
                slices[i] = ReadRangeApart(movie, layout, ranges[i], options, deadline);
                finish(i);
            });
        slices[0] = RangeReader(first.get(), layout, ranges[0], options, deadline, movie).Read();
        finish(0);
    }
    if (failed >= 0)
        return *slices[static_cast<std::size_t>(failed.load())].error;

    std::int64_t decoded = 0;
    std::int64_t damaged = 0;
    std::int64_t reached = -1;
    for (const Slice& slice : slices) {
        decoded += slice.decoded;
        damaged += slice.damaged;
        reached = std::max(reached, slice.reachedFrame);
    }
    for (std::size_t t = 0; t < profile.tracks.size(); ++t) {
        auto& cues = profile.tracks[t].cues;
        for (Slice& slice : slices)
            cues.insert(cues.end(), slice.cues[t].begin(), slice.cues[t].end());
        if (cues.size() > options.maxTextCues)
            cues.resize(options.maxTextCues);
    }
    if (!profile.hasAudio)
        return profile;
    if (decoded == 0 || damaged > decoded)
        return Fail(MediaProblem::Corrupt, Name(movie) + " has a damaged audio track that cannot "
                                                         "be decoded.");
    const double heard = static_cast<double>(reached + 1) / kFramesPerSecond;
    // An audio track may end a little before the picture; one that stops far
    // short of what the file claims is a cut-off download.
    if (layout.duration && !layout.durationGuessed &&
        *layout.duration - heard > std::max(10.0, 0.1 * *layout.duration))
        return Fail(MediaProblem::Corrupt,
                    Name(movie) + " is damaged or cut short: its sound stops at " +
                        Timecode(heard) + " of " + Timecode(*layout.duration) + ".");

    // The slices laid end to end, then the likelihood over the whole film.
    const std::int64_t frames = std::max(reached + 1, total);
    std::vector<FrameObservation> observations(static_cast<std::size_t>(frames));
    for (unsigned i = 0; i < threads; ++i) {
        const std::int64_t room = std::min<std::int64_t>(
            frames - ranges[i].first, static_cast<std::int64_t>(slices[i].frames.size()));
        const std::int64_t limit =
            ranges[i].end == INT64_MAX ? room : std::min(room, ranges[i].end - ranges[i].first);
        std::copy_n(slices[i].frames.begin(), std::max<std::int64_t>(0, limit),
                    observations.begin() + ranges[i].first);
        slices[i].frames = {};
    }
    profile.speech = SpeechLikelihood(observations, threads);
    if (!layout.duration)
        profile.durationSeconds = static_cast<double>(frames) / kFramesPerSecond;
    return profile;
}

} // namespace quenmark::fit
