// WebVTT: a "WEBVTT" first line, then blocks parted by blank lines. A cue's
// timing line is "mm:ss.ttt --> hh:mm:ss.ttt" with its settings after it;
// NOTE, STYLE and REGION blocks carry no times. Timestamps inside cue text
// ("<00:01.500>", karaoke) move with their cue.
#include "fit/SubtitleFormats.h"

#include <algorithm>
#include <iterator>

namespace quenmark::fit::formats {

namespace {

// A timestamp's value in milliseconds beside the scan it came from. The clock is kept because its
// length tells where the timestamp ends, and its group count and widths decide how the moved time
// is written back.
struct Time {
    Millis value = 0;
    Clock clock;
};

// Accepts a timestamp at the very start of the text and leaves whatever follows it to the caller,
// who finds the end through the clock's length.
std::optional<Time> VttTime(std::string_view s) {
    const Clock c = ScanClock(s);
    if (c.negative || (c.groups != 2 && c.groups != 3) || c.separator != '.' ||
        c.fractionWidth != 3 || c.value[0] > kMaxClockGroup)
        return {};
    // Index 0 for "mm:ss" and 1 for "hh:mm:ss". Minutes and seconds need exactly two digits each,
    // while hours may have another width.
    const int first = c.groups - 2; // minutes' group
    if (c.width[first] != 2 || c.width[first + 1] != 2)
        return {};
    const std::uint64_t hours = c.groups == 3 ? c.value[0] : 0;
    // 01:02:03.004 gives 3600000 + 120000 + 3000 + 4 = 3723004.
    const auto value = static_cast<Millis>(hours * 3600000 + c.value[first] * 60000 +
                                           c.value[first + 1] * 1000 + c.fraction);
    return Time{value, c};
}

// The two positions count from the start of the line, so the reader adds the line's own offset
// before storing them.
struct Timing {
    Time start;
    Time end;
    std::size_t startAt = 0;
    std::size_t endAt = 0;
};

std::optional<Timing> ParseTiming(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsSpace(line[i]))
        ++i;
    const auto start = VttTime(line.substr(i));
    if (!start)
        return {};
    const std::size_t startAt = i;
    i += start->clock.length;
    while (i < line.size() && IsSpace(line[i]))
        ++i;
    // Blanks around the arrow are optional. At the end of the line the substring is empty, which
    // simply fails the comparison.
    if (line.substr(i, 3) != "-->")
        return {};
    i += 3;
    while (i < line.size() && IsSpace(line[i]))
        ++i;
    const auto end = VttTime(line.substr(i));
    if (!end)
        return {};
    const std::size_t after = i + end->clock.length;
    // Cue settings may follow the end time only after a space; other trailing text means this is
    // no timing line.
    if (after < line.size() && !IsSpace(line[after]))
        return {};
    return Timing{*start, *end, startAt, i};
}

// A block that starts with one of these words holds no cue.
bool StartsOtherBlock(std::string_view line) {
    const std::string_view words[] = {"NOTE", "STYLE", "REGION"};
    return std::any_of(std::begin(words), std::end(words), [&](std::string_view word) {
        // The word must stand alone: "NOTE" and "NOTE draft" match, "NOTES" does not.
        return line.substr(0, word.size()) == word &&
               (line.size() == word.size() || IsSpace(line[word.size()]));
    });
}

// In "Hi <00:01.500>" the bracket is at 3, so the field starts 4 into the line with length 9, and
// the closing bracket must be at 13. Tags such as "<b>" hold no time and are passed over.
std::vector<SubtitleText::Field> InlineTimes(const Line& line) {
    std::vector<SubtitleText::Field> fields;
    for (std::size_t i = line.text.find('<'); i != std::string_view::npos;
         i = line.text.find('<', i + 1)) {
        const auto time = VttTime(line.text.substr(i + 1));
        const std::size_t close = i + 1 + (time ? time->clock.length : 0);
        if (time && close < line.text.size() && line.text[close] == '>')
            fields.push_back({line.at + i + 1, time->clock.length});
    }
    return fields;
}

} // namespace

ReadResult ReadWebVtt(std::string_view text, const SubtitleLimits& limits) {
    SubtitleText out;
    enum class State { Header, BlockStart, InBlock, OtherBlock, CueText };
    State state = State::Header;
    LineReader lines(text);
    lines.Next(); // "WEBVTT ..."
    while (const auto line = lines.Next()) {
        if (IsBlank(line->text)) {
            state = State::BlockStart;
            continue;
        }
        // Tested before the timing line, so a timing line inside a NOTE block never becomes a cue.
        // Only a blank line ends the block.
        if (state == State::OtherBlock)
            continue;
        if (state == State::BlockStart && StartsOtherBlock(line->text)) {
            state = State::OtherBlock;
            continue;
        }
        // A timing line starts a cue wherever it stands: after an identifier,
        // or right after another cue's text as browsers allow.
        if (const auto timing = ParseTiming(line->text)) {
            // Checked before adding, so a file with exactly the maximum number of cues still
            // reads.
            if (out.cues.size() == limits.maxCues)
                return TooManyCues(limits);
            // The three lists grow together: index i means the same cue in each of them.
            out.cues.push_back({timing->start.value, timing->end.value});
            out.startFields.push_back({line->at + timing->startAt, timing->start.clock.length});
            out.endFields.push_back({line->at + timing->endAt, timing->end.clock.length});
            state = State::CueText;
            continue;
        }
        if (state == State::CueText) {
            const auto times = InlineTimes(*line);
            // Inline times join one flat list with no link to their cue.
            out.otherFields.insert(out.otherFields.end(), times.begin(), times.end());
        } else if (state == State::BlockStart)
            state = State::InBlock;
    }
    if (out.cues.empty())
        return NoCuesIn(SubtitleFormat::WebVtt);
    return out;
}

// Parses the field's text again, since the reader stored only its position. Gives nothing when the
// field is no timestamp or the mapping yields no time.
std::optional<std::string> RetimeWebVttTime(std::string_view field, const Mapping& mapping) {
    const auto time = VttTime(field);
    if (!time)
        return {};
    const auto moved = Moved(mapping, time->value);
    if (!moved)
        return {};
    const Millis t = *moved;
    // The short form holds under an hour only.
    std::string out;
    // A short time pushed past the hour gains an hours group: 59:59.500 moved by one second is
    // 3600500 and becomes 01:00:00.500. A time that had hours keeps the group even at zero.
    if (time->clock.groups == 3 || t >= 3600000) {
        AppendPadded(out, t / 3600000, time->clock.groups == 3 ? KeptWidth(time->clock, 0, 2) : 2);
        out.push_back(':');
    }
    AppendPadded(out, t / 60000 % 60, 2);
    out.push_back(':');
    AppendPadded(out, t / 1000 % 60, 2);
    out.push_back('.');
    AppendPadded(out, t % 1000, 3);
    return out;
}

} // namespace quenmark::fit::formats
