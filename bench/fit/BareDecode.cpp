/*
 * Opens a media file with libavformat, picks one audio stream and runs its packets through a
 * libavcodec decoder, keeping only a running count of samples. The small deleter types give each
 * FFmpeg object to a unique_ptr, so an early return of -1 releases whatever was opened before it.
 * The stream must be chosen and its decoder opened before the packet loop starts.
 */
#include "bench/fit/BareDecode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace quenmark::bench {

namespace {

// The FFmpeg function takes the address of a pointer and nulls it; here that is the by-value
// parameter, so the unique_ptr's own copy is not touched.
struct CloseInput {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct FreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The stream a player would play: the one marked default, else the first.
int AudioStream(const AVFormatContext* format) {
    int first = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // With audio at 1 and 2 and only 2 marked default, this returns 2.
        if (s->disposition & AV_DISPOSITION_DEFAULT)
            return static_cast<int>(i);
        if (first < 0)
            first = static_cast<int>(i);
    }
    return first;
}

} // namespace

std::int64_t BareDecode(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return -1;
    // Owned only after a successful open, since a failed one leaves nothing to close.
    const std::unique_ptr<AVFormatContext, CloseInput> format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return -1;
    const int index = AudioStream(format.get());
    if (index < 0)
        return -1;
    const AVCodecParameters* par = format->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return -1;
    const std::unique_ptr<AVCodecContext, FreeCodec> ctx(avcodec_alloc_context3(codec));
    ctx->thread_count = 1;
    if (avcodec_parameters_to_context(ctx.get(), par) < 0 ||
        avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return -1;
    // Only the track that is decoded is read past the demuxer.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;

    const std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
    std::int64_t samples = 0;
    // One packet can give no frame or several, so this receives until the decoder has none ready.
    const auto drain = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            samples += frame->nb_samples;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(ctx.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    // A null packet starts draining: without it, frames the decoder still holds would be missing
    // from the count.
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    return samples;
}

} // namespace quenmark::bench
