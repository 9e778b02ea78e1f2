// MicroDVD: "{start}{end}text" in frames of the film. A first line
// "{1}{1}23.976" (or "{0}{0}25") names the rate the frames count at and is
// no cue; otherwise the film's rate is needed. An empty end ("{100}{}")
// leaves the end to the player.
#include "fit/SubtitleFormats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace quenmark::fit::formats {

namespace {

// Ten digits stay below 10^10, so the sum in Frame cannot overflow 64 bits and converts to double
// exactly.
constexpr int kMaxFrameDigits = 10;
constexpr double kMinFrameRate = 1;
constexpr double kMaxFrameRate = 1000;

struct FrameLine {
    std::uint64_t start = 0;
    // Unset for an empty end field, which is different from frame 0.
    std::optional<std::uint64_t> end;
    std::size_t startAt = 0; // within the line, both
    std::size_t startLength = 0;
    std::size_t endAt = 0;
    std::size_t endLength = 0;
    std::string_view rest; // after the second brace
};

std::optional<std::uint64_t> Frame(std::string_view digits) {
    if (digits.empty() || digits.size() > kMaxFrameDigits)
        return {};
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!IsDigit(c))
            return {};
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::optional<FrameLine> ParseLine(std::string_view line) {
    // On a blank line `open` equals the size, where substr gives an empty view instead of
    // throwing, so the line is simply refused.
    const std::size_t open = line.size() - TrimLeft(line).size();
    if (line.substr(open, 1) != "{")
        return {};
    const std::size_t close = line.find('}', open);
    if (close == std::string_view::npos || line.substr(close + 1, 1) != "{")
        return {};
    const std::size_t close2 = line.find('}', close + 2);
    if (close2 == std::string_view::npos)
        return {};
    FrameLine out;
    out.startAt = open + 1;
    out.startLength = close - open - 1;
    out.endAt = close + 2;
    out.endLength = close2 - close - 2;
    const auto start = Frame(line.substr(out.startAt, out.startLength));
    if (!start)
        return {};
    out.start = *start;
    // An empty end is accepted and left unset, but an end with anything other than digits refuses
    // the whole line.
    if (out.endLength > 0) {
        out.end = Frame(line.substr(out.endAt, out.endLength));
        if (!out.end)
            return {};
    }
    out.rest = line.substr(close2 + 1);
    return out;
}

// The rate a "{1}{1}23.976" line names, if the text is one.
std::optional<double> RateIn(std::string_view text) {
    text = Trim(text);
    // The leading digit keeps out "nan", which from_chars would read and both range comparisons
    // below would let through.
    if (text.empty() || text.size() > 12 || !IsDigit(text.front()))
        return {};
    std::string number(text);
    std::replace(number.begin(), number.end(), ',', '.');
    double rate = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), rate);
    // The number must use up the whole text: "25" is a rate, while "25 people" stays the text of a
    // cue.
    if (error != std::errc() || end != number.data() + number.size() || rate < kMinFrameRate ||
        rate > kMaxFrameRate)
        return {};
    return rate;
}

// "{1}{1}23.976" passes; "{1}{1}Hello" and "{2}{2}25" are cues.
bool IsRateLine(const FrameLine& line) {
    return line.end && *line.end == line.start && line.start <= 1 && RateIn(line.rest);
}

bool UsableRate(std::optional<double> rate) {
    return rate && std::isfinite(*rate) && *rate >= kMinFrameRate && *rate <= kMaxFrameRate;
}

// At 25 frames a second, frame 100 is 4000 ms. Rounding to the millisecond moves a time by at most
// half of one, under half a frame at ordinary film rates, so TimeFrame gets the same frame back.
Millis FrameTime(std::uint64_t frame, double rate) {
    return static_cast<Millis>(std::llround(static_cast<double>(frame) * 1000.0 / rate));
}

std::int64_t TimeFrame(Millis t, double rate) {
    return std::llround(static_cast<double>(t) * rate / 1000.0);
}

} // namespace

bool IsMicroDvdLine(std::string_view line) {
    return ParseLine(line).has_value();
}

ReadResult ReadMicroDvd(std::string_view text, std::optional<double> frameRate,
                        const SubtitleLimits& limits) {
    SubtitleText out;
    double rate = UsableRate(frameRate) ? *frameRate : 0; // 0: not known yet
    bool first = true;
    LineReader lines(text);
    while (const auto line = lines.Next()) {
        const auto frames = ParseLine(line->text);
        if (!frames)
            continue;
        // The exchange clears `first` at the first line that parses, rate line or not, so a later
        // "{1}{1}25" is read as a cue. A rate found here replaces the film's own.
        if (std::exchange(first, false) && IsRateLine(*frames)) {
            rate = RateIn(frames->rest).value_or(0);
            continue;
        }
        // Checked only once a cue turns up, so that a rate line has had its chance to supply the
        // rate.
        if (rate == 0)
            return SubtitleError{SubtitleProblem::NeedsFrameRate,
                                 "the MicroDVD subtitle counts frames, and the film's frame "
                                 "rate is not known"};
        if (out.cues.size() == limits.maxCues)
            return TooManyCues(limits);
        const Millis start = FrameTime(frames->start, rate);
        // An open end is stored as the start, giving a cue of zero length.
        out.cues.push_back({start, frames->end ? FrameTime(*frames->end, rate) : start});
        // Both field lists grow in step with the cues and hold positions in the whole text, which
        // RetimeMicroDvd uses to find the digits again.
        out.startFields.push_back({line->at + frames->startAt, frames->startLength});
        out.endFields.push_back({line->at + frames->endAt, frames->endLength});
    }
    if (out.cues.empty())
        return NoCuesIn(SubtitleFormat::MicroDvd);
    out.frameRate = rate;
    return out;
}

std::vector<Replacement> RetimeMicroDvd(const SubtitleText& text, std::string_view view,
                                        const Mapping& mapping) {
    if (!UsableRate(text.frameRate))
        return {};
    const double rate = text.frameRate;
    // Goes from frame to time, through the mapping, and back to a frame at the same rate: at 25,
    // "100" is 4000 ms, and if that moves to 4520 ms the field becomes "113". An empty end yields
    // nothing.
    const auto retime = [&](std::string_view field) -> std::optional<std::string> {
        const auto frame = Frame(field);
        if (!frame)
            return {};
        const auto moved = Moved(mapping, FrameTime(*frame, rate));
        if (!moved)
            return {};
        // A leading zero marks a fixed width, so "0100" becomes "0113"; a lone "0" is not padded.
        const bool padded = field.size() > 1 && field.front() == '0';
        std::string out;
        AppendPadded(out, TimeFrame(*moved, rate), padded ? static_cast<int>(field.size()) : 1);
        return out;
    };
    std::vector<Replacement> out = RetimeFields(text, view, retime);
    // A first cue moved to "{0}{0}25" would read back as a rate line: give it
    // one frame, so the file keeps every cue.
    LineReader lines(view);
    std::optional<Line> firstFrameLine;
    while ((firstFrameLine = lines.Next()) && !ParseLine(firstFrameLine->text)) {
    }
    // If the first line that parses is not the first cue, it is a rate line; it still comes first,
    // so no cue can be mistaken for one.
    if (!firstFrameLine || text.startFields.empty() ||
        firstFrameLine->at + ParseLine(firstFrameLine->text)->startAt != text.startFields[0].at)
        return out;
    std::string line(firstFrameLine->text);
    std::size_t shift = 0; // replacements made the line longer by this much
    for (const Replacement& r : out) {
        if (r.at < firstFrameLine->at || r.at >= firstFrameLine->at + firstFrameLine->text.size())
            continue;
        // Positions in `out` refer to the original text, so earlier edits in this line must be
        // added: after "5" becomes "10", the end field sits one further on. This needs the
        // replacements in ascending order. A shorter text wraps the unsigned shift, and the
        // addition wraps it back.
        const std::size_t at = r.at - firstFrameLine->at + shift;
        line.replace(at, r.length, r.text);
        shift += r.text.size() - r.length;
    }
    const auto moved = ParseLine(line);
    if (!moved || !IsRateLine(*moved))
        return out;
    // Equal frames are what make a rate line, so "{0}{0}25" becomes "{0}{1}25".
    const std::string end = std::to_string(*moved->end + 1);
    for (Replacement& r : out)
        if (r.at == text.endFields[0].at) {
            r.text = end;
            return out;
        }
    // The end had no replacement of its own, so one is added and the list put back in order of
    // position.
    out.push_back({text.endFields[0].at, text.endFields[0].length, end});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    return out;
}

} // namespace quenmark::fit::formats
