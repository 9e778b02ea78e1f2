/*
 * Packs a film's speech profile into a compact, checksummed byte string and restores it. Encoding
 * writes the fields one after another through Writer, then deflates them behind a 16-byte header;
 * decoding checks the header, inflates, compares the CRC and reads the fields back through Reader
 * in the same order. The payload carries no field names or tags, so Payload and ParsePayload must
 * change together, and kVersion with them. The likelihood loses detail on the way, coming back as
 * the nearest of 16 steps; times and numbers come back exactly.
 */
#include "fit/SpeechProfile.h"

#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace quenmark::fit {
namespace {

// "QMSP", the version, the uncompressed payload's length and CRC-32, then the
// payload deflated. Any change to the payload's layout takes a new version.
constexpr char kMagic[4] = {'Q', 'M', 'S', 'P'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderBytes = 16;

// Caps on what a cache file may claim, well past any real film.
constexpr std::uint64_t kMaxFrames = 24ULL * 3600 * 100;
constexpr std::uint64_t kMaxTracks = 64;
constexpr std::uint64_t kMaxCuesPerTrack = 1000000;
constexpr std::uint64_t kMaxNameBytes = 256;
// One byte per frame, plus 64 MiB for the tracks. The sum stays far below what the header's 32-bit
// length can hold.
constexpr std::uint64_t kMaxPayloadBytes = kMaxFrames + 64 * 1024 * 1024;

// The likelihood is kept in 16 steps, as the difference from the frame
// before (mod 16): a smoothed likelihood mostly stays or moves one step, and
// long runs of the same byte are what deflate packs best.
constexpr int kSteps = 16;
// 255 divides evenly by 15, so the top step, 15, decodes to exactly 255.
constexpr int kStepSize = 255 / (kSteps - 1); // 17

class Writer {
public:
    void Byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
    // Seven bits a byte, lowest first, with the high bit set on each byte but the last. 300
    // becomes 0xAC 0x02: the cast keeps the low byte of v | 0x80, and 300 >> 7 leaves 2.
    void Varint(std::uint64_t v) {
        while (v >= 0x80) {
            Byte(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        Byte(static_cast<std::uint8_t>(v));
    }
    // Folds the sign into the lowest bit, so 0, -1, 1, -2 become 0, 1, 2, 3. Without it a small
    // negative number would take ten bytes as a varint.
    void Signed(std::int64_t v) {
        Varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    // The exact bit pattern as an integer, so nothing is rounded. 0.0 takes one byte.
    void Double(double d) { Varint(std::bit_cast<std::uint64_t>(d)); }
    // The cut counts bytes, and uses the same cap that Reader::Text refuses lengths beyond.
    void Text(const std::string& s) {
        const std::size_t n = std::min<std::size_t>(s.size(), kMaxNameBytes);
        Varint(n);
        out_.append(s, 0, n);
    }
    std::string& Bytes() { return out_; }

private:
    std::string out_;
};

// Every read checks its bounds; a failed read poisons the reader.
class Reader {
public:
    // Only a view is kept: the bytes must outlive the reader and what Take returns.
    explicit Reader(std::string_view in) : in_(in) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return at_ == in_.size(); }
    // Past the end this gives 0, which has no continuation bit, so a varint cut short ends at once
    // and the failure shows in Ok().
    std::uint8_t Byte() {
        if (at_ >= in_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::uint8_t>(in_[at_++]);
    }
    // Ten bytes are the most a 64-bit value needs; a tenth byte that still asks for more is a
    // failure.
    std::uint64_t Varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = Byte();
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0)
                return v;
        }
        ok_ = false;
        return 0;
    }
    // Undoes Writer::Signed: 3 gives 1 ^ -1 = -2.
    std::int64_t Signed() {
        const std::uint64_t v = Varint();
        return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
    }
    double Double() { return std::bit_cast<double>(Varint()); }
    std::string Text() {
        const std::uint64_t n = Varint();
        // Compared with what is left instead of adding n to at_, since a huge n could wrap the
        // sum.
        if (n > kMaxNameBytes || n > in_.size() - at_) {
            ok_ = false;
            return {};
        }
        std::string s(in_.substr(at_, n));
        at_ += n;
        return s;
    }
    // Returns a view into the input, not a copy. An earlier failure refuses it too, as n may then
    // be a made-up 0.
    std::string_view Take(std::uint64_t n) {
        if (!ok_ || n > in_.size() - at_) {
            ok_ = false;
            return {};
        }
        const std::string_view s = in_.substr(at_, n);
        at_ += n;
        return s;
    }

private:
    std::string_view in_;
    // Never passes in_.size(), so the subtractions above cannot wrap.
    std::size_t at_ = 0;
    // Never set back to true, so a caller may do several reads and check once.
    bool ok_ = true;
};

// Lowest byte first whatever the machine's own byte order, so GetU32 reads the same value
// anywhere.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The caller makes sure four bytes stand at `at`. Going through uint8_t keeps a char above 0x7f
// from spreading its sign over the higher bytes.
std::uint32_t GetU32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in[at + i])) << (8 * i);
    return v;
}

std::uint32_t Crc(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string Payload(const SpeechProfile& profile) {
    Writer w;
    w.Byte(profile.hasAudio ? 1 : 0);
    w.Double(profile.durationSeconds);
    w.Byte(profile.videoFps ? 1 : 0);
    // Written even without a frame rate, as the reader always reads it.
    w.Double(profile.videoFps.value_or(0));
    w.Varint(profile.speech.size());
    int previous = 0;
    for (std::uint8_t v : profile.speech) {
        // Rounds to the nearest step; 255 gives 263 / 17 = 15, still below kSteps. Likelihoods 0,
        // 100, 90 become steps 0, 6, 5 and bytes 0, 6, 15; the reader adds them up mod 16 and
        // returns 0, 102, 85.
        const int step = (v + kStepSize / 2) / kStepSize;
        w.Byte(static_cast<std::uint8_t>((step - previous + kSteps) % kSteps));
        previous = step;
    }
    w.Varint(profile.tracks.size());
    for (const EmbeddedTrack& track : profile.tracks) {
        w.Text(track.language);
        w.Text(track.codec);
        w.Varint(track.cues.size());
        // Each start is kept relative to the cue before and each end to its own start, which keeps
        // the varints short. The count begins again at 0 for each track, here and in ParsePayload.
        Millis start = 0;
        for (const Cue& cue : track.cues) {
            w.Signed(cue.start - start);
            w.Signed(cue.end - cue.start);
            start = cue.start;
        }
    }
    return std::move(w.Bytes());
}

// Up to 86400 seconds, the length of kMaxFrames at 100 frames a second. NaN and infinity fail.
bool Plausible(double seconds) {
    return std::isfinite(seconds) && seconds >= 0 && seconds <= kMaxFrames / 100.0;
}

// Checks each claimed count before setting memory aside for it, and gives no partly filled profile
// when something fails.
std::optional<SpeechProfile> ParsePayload(std::string_view payload) {
    Reader r(payload);
    SpeechProfile profile;
    const std::uint8_t hasAudio = r.Byte();
    profile.durationSeconds = r.Double();
    const std::uint8_t hasFps = r.Byte();
    const double fps = r.Double();
    const std::uint64_t frames = r.Varint();
    if (!r.Ok() || hasAudio > 1 || hasFps > 1 || !Plausible(profile.durationSeconds) ||
        frames > kMaxFrames)
        return std::nullopt;
    if (hasFps == 1) {
        if (!std::isfinite(fps) || fps <= 0 || fps > 1000)
            return std::nullopt;
        profile.videoFps = fps;
    }
    profile.hasAudio = hasAudio == 1;
    // Taken before the resize, so a frame count larger than the payload fails without an
    // allocation.
    const std::string_view steps = r.Take(frames);
    if (!r.Ok())
        return std::nullopt;
    profile.speech.resize(frames);
    int step = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto delta = static_cast<std::uint8_t>(steps[i]);
        // The writer's differences are mod 16, so a larger byte cannot be its work.
        if (delta >= kSteps)
            return std::nullopt;
        step = (step + delta) % kSteps;
        profile.speech[i] = static_cast<std::uint8_t>(step * kStepSize);
    }
    const std::uint64_t tracks = r.Varint();
    if (!r.Ok() || tracks > kMaxTracks)
        return std::nullopt;
    for (std::uint64_t t = 0; t < tracks; ++t) {
        EmbeddedTrack track;
        track.language = r.Text();
        track.codec = r.Text();
        const std::uint64_t cues = r.Varint();
        // Each cue takes at least two bytes: a count past what is left lies.
        if (!r.Ok() || cues > kMaxCuesPerTrack || cues > payload.size())
            return std::nullopt;
        track.cues.reserve(cues);
        Millis start = 0;
        for (std::uint64_t c = 0; c < cues; ++c) {
            const std::int64_t delta = r.Signed();
            const std::int64_t length = r.Signed();
            // About 35 years in milliseconds. Bounding each difference and the running start keeps
            // the sums small, however many cues there are.
            constexpr std::int64_t kFar = std::int64_t{1} << 40;
            if (!r.Ok() || delta < -kFar || delta > kFar || length < -kFar || length > kFar)
                return std::nullopt;
            start += delta;
            if (start < -kFar || start > kFar)
                return std::nullopt;
            track.cues.push_back({start, start + length});
        }
        profile.tracks.push_back(std::move(track));
    }
    // Bytes left over mean the payload does not have this layout.
    if (!r.Ok() || !r.AtEnd())
        return std::nullopt;
    return profile;
}

} // namespace

std::string EncodeProfile(const SpeechProfile& profile) {
    const std::string payload = Payload(profile);
    // The worst case for this length; compress2 replaces it with the size used, and the resize
    // below cuts the rest off.
    uLongf packedSize = compressBound(static_cast<uLong>(payload.size()));
    std::string out(kHeaderBytes + packedSize, '\0');
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    std::string header;
    PutU32(header, kVersion);
    PutU32(header, static_cast<std::uint32_t>(payload.size()));
    PutU32(header, Crc(payload));
    std::memcpy(out.data() + 4, header.data(), header.size());
    // On failure the result is empty, which DecodeProfile refuses as shorter than a header.
    if (compress2(reinterpret_cast<Bytef*>(out.data() + kHeaderBytes), &packedSize,
                  reinterpret_cast<const Bytef*>(payload.data()),
                  static_cast<uLong>(payload.size()), Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(kHeaderBytes + packedSize);
    return out;
}

std::optional<SpeechProfile> DecodeProfile(std::string_view bytes) {
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        GetU32(bytes, 4) != kVersion)
        return std::nullopt;
    const std::uint32_t payloadSize = GetU32(bytes, 8);
    const std::uint32_t crc = GetU32(bytes, 12);
    if (payloadSize > kMaxPayloadBytes)
        return std::nullopt;
    // Deflate packs at most about 1032:1; a claim beyond that is a lie, and
    // not worth the allocation.
    const std::string_view packed = bytes.substr(kHeaderBytes);
    // With 10 packed bytes the quotient may be at most 11, so claims up to 12383 bytes pass.
    if (payloadSize / 1032 > packed.size() + 1)
        return std::nullopt;
    std::string payload(payloadSize, '\0');
    uLongf size = payloadSize;
    // uncompress2 sets this to the bytes it consumed, so the comparison below refuses anything
    // after the deflated stream.
    auto packedSize = static_cast<uLong>(packed.size());
    if (uncompress2(reinterpret_cast<Bytef*>(payload.data()), &size,
                    reinterpret_cast<const Bytef*>(packed.data()), &packedSize) != Z_OK ||
        size != payloadSize || packedSize != packed.size() || Crc(payload) != crc)
        return std::nullopt;
    return ParsePayload(payload);
}

} // namespace quenmark::fit
