/*
 * Lets C++ code hold FFmpeg's contexts, frames and packets in `unique_ptr`s, so that an early
 * return releases them through the matching FFmpeg call. Options travel separately in
 * `AvDictionary`, which owns its list and lends FFmpeg the address of its pointer.
 */
#pragma once

// Owners of FFmpeg's C handles, one deleter each.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace quenmark::fit {

struct AvFormatClose {
    // FFmpeg's closing functions take the address of a pointer and null it; here that is the
    // by-value parameter, so the `unique_ptr`'s own pointer is untouched.
    void operator()(AVFormatContext* c) const noexcept { avformat_close_input(&c); }
};
struct AvCodecFree {
    void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct AvFrameFree {
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const noexcept { swr_free(&s); }
};

using AvFormatPtr = std::unique_ptr<AVFormatContext, AvFormatClose>;
using AvCodecPtr = std::unique_ptr<AVCodecContext, AvCodecFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

// An option list handed to FFmpeg, which may take entries out of it.
class AvDictionary {
public:
    AvDictionary() = default;
    ~AvDictionary() { av_dict_free(&dict_); }
    // A copy would hold the same `dict_` and free it twice.
    AvDictionary(const AvDictionary&) = delete;
    AvDictionary& operator=(const AvDictionary&) = delete;

    void Set(const char* key, const char* value) { av_dict_set(&dict_, key, value, 0); }
    AVDictionary** Address() { return &dict_; }

private:
    AVDictionary* dict_ = nullptr;
};

} // namespace quenmark::fit
