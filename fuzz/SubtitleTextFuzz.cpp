// Subtitle texts: whatever reads must write back unchanged under the
// identity, and retimed by a mapping drawn from the input, must read back
// with the mapped times and nothing else changed.
#include "FuzzInput.h"

#include "fit/SubtitleText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using namespace quenmark::fit;

std::uint64_t Hash(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    for (char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

// One or two pieces: the frame-rate pairs the alignment finds, offsets of
// up to a few minutes either way.
Mapping MappingFor(std::uint64_t h) {
    const double speeds[] = {1.0,       25 / 23.976, 23.976 / 25, 24.0 / 25,
                             25.0 / 24, 30 / 29.97,  29.97 / 30,  24 / 23.976};
    Mapping mapping;
    mapping.pieces.push_back({0, speeds[h % 8], static_cast<double>((h >> 3) % 400001) - 200000});
    if ((h >> 24) % 2 != 0)
        mapping.pieces.push_back({static_cast<Millis>((h >> 25) % 600000), speeds[(h >> 45) % 8],
                                  static_cast<double>((h >> 48) % 120001) - 60000});
    return mapping;
}

Millis Expected(const Mapping& mapping, Millis t) {
    const Millis moved = MapTime(mapping, t);
    return moved == t ? t : std::max<Millis>(0, moved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    const std::string_view bytes = fuzz::AsText(data, size);
    const SubtitleLimits limits{1024 * 1024, 20000};
    auto read = ReadSubtitle(bytes, 25.0, limits);
    if (const auto* error = std::get_if<SubtitleError>(&read)) {
        fuzz::Check(!error->message.empty(), "an error without a sentence");
        return 0;
    }
    const SubtitleText& text = std::get<SubtitleText>(read);
    fuzz::Check(!text.cues.empty() && text.cues.size() <= limits.maxCues, "cues beyond the caps");
    fuzz::Check(text.startFields.size() == text.cues.size() &&
                    text.endFields.size() == text.cues.size(),
                "fields do not match the cues");
    fuzz::Check(WriteRetimed(text, bytes, {}) == bytes, "the identity changed the bytes");
    fuzz::Check(WriteRetimed(text, bytes, {{{0, 1.0, 0.0}}}) == bytes,
                "a zero offset changed the bytes");

    // Times near the readers' caps could be mapped past them.
    const auto small = [&](const Cue& cue) {
        const double most = std::max(std::abs(static_cast<double>(cue.start)),
                                     std::abs(static_cast<double>(cue.end)));
        return most < 1e11 &&
               (text.format != SubtitleFormat::MicroDvd || most * text.frameRate / 1000 < 9e9);
    };
    if (!std::all_of(text.cues.begin(), text.cues.end(), small))
        return 0;
    const Mapping mapping = MappingFor(Hash(bytes));
    const std::string retimed = WriteRetimed(text, bytes, mapping);
    auto again =
        ReadSubtitle(retimed, 25.0, {std::numeric_limits<std::size_t>::max(), limits.maxCues});
    fuzz::Check(std::holds_alternative<SubtitleText>(again), "the retimed text does not read");
    const SubtitleText& back = std::get<SubtitleText>(again);
    fuzz::Check(back.format == text.format && back.encoding == text.encoding &&
                    back.cues.size() == text.cues.size(),
                "the retimed text reads as another");
    // Rounded to centiseconds or to frames; the first MicroDVD cue may gain
    // a frame so that it does not read as a frame-rate line.
    double tolerance = 0;
    if (text.format == SubtitleFormat::SubStationAlpha)
        tolerance = 5;
    if (text.format == SubtitleFormat::MicroDvd)
        tolerance = 1500 / text.frameRate + 2;
    for (std::size_t i = 0; i < text.cues.size(); ++i) {
        const Cue& was = text.cues[i];
        const Cue& now = back.cues[i];
        fuzz::Check(
            std::abs(static_cast<double>(now.start - Expected(mapping, was.start))) <= tolerance &&
                std::abs(static_cast<double>(now.end - Expected(mapping, was.end))) <= tolerance,
            "a cue did not move by the mapping");
    }
    return 0;
}
