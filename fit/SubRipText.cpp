// SubRip: "00:01:02,345 --> 00:01:04,000", maybe followed by a position.
// Lenient as players are: '.' for ',', one to three digits of milliseconds
// (read as a number of milliseconds, as players read them), hours of any
// width, and a '-' before a time that starts before the film.
#include "fit/SubtitleFormats.h"

namespace quenmark::fit::formats {

namespace {

std::optional<Time> SubRipTime(std::string_view s) {
    const Clock c = ScanClock(s);
    if (c.groups != 3 || c.separator == 0 || c.fractionWidth > 3 || c.width[1] > 2 ||
        c.width[2] > 2 || c.value[0] > kMaxClockGroup)
        return {};
    const auto value = static_cast<Millis>(c.value[0] * 3600000 + c.value[1] * 60000 +
                                           c.value[2] * 1000 + c.fraction);
    return Time{c.negative ? -value : value, c};
}

std::optional<Timing> ParseTiming(std::string_view line) {
    return ArrowTiming(line, SubRipTime);
}

} // namespace

bool IsSubRipTiming(std::string_view line) {
    return ParseTiming(line).has_value();
}

ReadResult ReadSubRip(std::string_view text, const SubtitleLimits& limits) {
    SubtitleText out;
    LineReader lines(text);
    while (const auto line = lines.Next()) {
        const auto timing = ParseTiming(line->text);
        if (!timing)
            continue;
        if (out.cues.size() == limits.maxCues)
            return TooManyCues(limits);
        out.cues.push_back({timing->start.value, timing->end.value});
        out.startFields.push_back({line->at + timing->startAt, timing->start.clock.length});
        out.endFields.push_back({line->at + timing->endAt, timing->end.clock.length});
    }
    if (out.cues.empty())
        return NoCuesIn(SubtitleFormat::SubRip);
    return out;
}

std::optional<std::string> RetimeSubRipTime(std::string_view field, const Mapping& mapping) {
    const auto moved = MovedTime(field, mapping, SubRipTime);
    if (!moved)
        return {};
    const Time& time = moved->first;
    const Millis t = moved->second;
    const Clock& was = time.clock;
    std::string out;
    AppendPadded(out, t / 3600000, KeptWidth(was, 0, 2));
    out.push_back(':');
    AppendPadded(out, t / 60000 % 60, KeptWidth(was, 1, 2));
    out.push_back(':');
    AppendPadded(out, t / 1000 % 60, KeptWidth(was, 2, 2));
    out.push_back(was.separator);
    AppendPadded(out, t % 1000, was.fractionWidth);
    return out;
}

} // namespace quenmark::fit::formats
