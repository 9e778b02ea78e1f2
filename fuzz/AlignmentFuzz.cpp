// The alignment's input: "flags, profile length, profile runs, cues".
// Byte 0: bit 0 aligns cue to cue (the runs become the reference's cues),
// bit 1 turns splits off, bit 2 caps the offset at 5 s. Byte 1: the number
// of (likelihood, run) byte pairs that follow, each run of 10-ms frames times
// 8. The rest: cues of 6 bytes, a signed 32-bit start (ms) and a signed
// 16-bit length (ms times 4), so that negative, backward, overlapping and
// far-off cues all come up.
#include "FuzzInput.h"

#include "fit/Alignment.h"
#include "fit/Fit.h"

#include <cmath>
#include <vector>

namespace {

std::int64_t Signed32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 |
                                     static_cast<std::uint32_t>(p[1]) << 16 |
                                     static_cast<std::uint32_t>(p[2]) << 8 | p[3]);
}

std::int64_t Signed16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
}

void CheckAlignment(const quenmark::fit::Alignment& a) {
    using quenmark::fuzz::Check;
    Check(std::isfinite(a.score) && a.score >= 0 && a.score <= 1, "score outside 0..1");
    Check(a.score + 1e-12 >= a.scoreAsIs, "best scores under the identity");
    Check(std::isfinite(a.contrast) && a.contrast >= 0, "contrast not a finite positive");
    Check(a.splits == 0 || a.splits + 1 == static_cast<int>(a.mapping.pieces.size()),
          "splits do not count the pieces");
    for (std::size_t i = 0; i < a.mapping.pieces.size(); ++i) {
        const auto& piece = a.mapping.pieces[i];
        Check(std::isfinite(piece.offset) && std::isfinite(piece.speed) && piece.speed > 0,
              "piece not finite");
        Check(i == 0 || a.mapping.pieces[i - 1].from < piece.from, "pieces out of order");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    if (size < 2)
        return 0;
    const std::uint8_t flags = data[0];
    const std::size_t pairs = data[1];
    std::size_t at = 2;
    std::vector<std::uint8_t> speech;
    std::vector<fit::Cue> reference;
    fit::Millis t = 0;
    for (std::size_t i = 0; i < pairs && at + 2 <= size; ++i, at += 2) {
        const std::size_t run = static_cast<std::size_t>(data[at + 1]) * 8;
        speech.insert(speech.end(), run, data[at]);
        if (data[at] >= 128)
            reference.push_back({t, t + static_cast<fit::Millis>(run) * 10});
        t += static_cast<fit::Millis>(run) * 10;
    }
    std::vector<fit::Cue> cues;
    for (; at + 6 <= size && cues.size() < 4000; at += 6) {
        const fit::Millis start = Signed32(data + at);
        cues.push_back({start, start + Signed16(data + at + 4) * 4});
    }

    fit::AlignOptions options;
    options.splits = (flags & 2) == 0;
    if (flags & 4)
        options.maxOffset = 5000;
    if (flags & 1)
        CheckAlignment(fit::AlignToCues(reference, cues, t, options));
    else
        CheckAlignment(fit::AlignToSpeech(speech, cues, options));

    fit::SpeechProfile profile;
    profile.speech = speech;
    profile.durationSeconds = static_cast<double>(t) / 1000.0;
    if (flags & 8)
        profile.tracks.push_back({"eng", "subrip", reference});
    const fit::FitOutcome outcome = fit::FitCues(profile, cues, {.splits = options.splits});
    fuzz::Check(outcome.verdict == fit::Verdict::Fitted || fit::IsIdentity(outcome.mapping),
                "a mapping without a fit");
    fuzz::Check(outcome.verdict != fit::Verdict::Fitted || !fit::IsIdentity(outcome.mapping),
                "fitted to the identity");
    return 0;
}
