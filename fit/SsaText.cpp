// SubStation Alpha and ASS: the [Events] section's "Format:" line names the
// columns, so Start and End are found where it puts them. Dialogue events are
// the cues; the other events (Comment, and SSA's Picture, Sound, Movie and
// Command) keep their place against them, so they are retimed as well.
// Times are H:MM:SS.cc.
#include "fit/SubtitleFormats.h"

#include <algorithm>

namespace quenmark::fit::formats {

namespace {

// The field must be a time from end to end: anything after the two fraction digits makes it none.
// "1:02:03.45" gives 3600000 + 120000 + 3000 + 450 = 3723450 ms. Minutes and seconds are bounded
// by width alone, so "0:75:00.00" reads as 75 minutes.
std::optional<Time> SsaTime(std::string_view s) {
    const Clock c = ScanClock(s);
    if (c.negative || c.groups != 3 || c.separator != '.' || c.fractionWidth != 2 ||
        c.width[1] > 2 || c.width[2] > 2 || c.value[0] > kMaxClockGroup || c.length != s.size())
        return {};
    const auto value = static_cast<Millis>(c.value[0] * 3600000 + c.value[1] * 60000 +
                                           c.value[2] * 1000 + c.fraction * 10);
    return Time{value, c};
}

// Where Start and End stand among the columns, and how many there are (the
// last, Text, may hold commas of its own).
struct Columns {
    // The defaults serve an [Events] section without a "Format:" line, taking the second and third
    // columns.
    int start = 1;
    int end = 2;
    int count = 0; // 0: not given, every comma parts columns
};

// -1 stays for a column the list does not name, and ReadSsa then skips the events under it. "
// Layer, Start, End, Text" gives start 1, end 2, count 4.
Columns ReadFormat(std::string_view list) {
    Columns columns{-1, -1, 0};
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = list.find(',', from);
        const std::string_view name = Trim(list.substr(from, comma - from));
        if (EqualsNoCase(name, "Start"))
            columns.start = columns.count;
        else if (EqualsNoCase(name, "End"))
            columns.end = columns.count;
        ++columns.count;
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    return columns;
}

// Counted from the start of the values, after the key's colon, not from the start of the line.
struct Span {
    std::size_t at = 0;
    std::size_t length = 0;
};

// Column `index` of `values`, without the spaces around it.
std::optional<Span> Column(std::string_view values, const Columns& columns, int index) {
    std::size_t from = 0;
    for (int k = 0; k < index; ++k) {
        const std::size_t comma = values.find(',', from);
        // The line has too few columns; ReadSsa passes over such an event.
        if (comma == std::string_view::npos)
            return {};
        from = comma + 1;
    }
    // The last column runs to the end of the line, commas included.
    const bool last = columns.count > 0 && index == columns.count - 1;
    const std::size_t comma = last ? std::string_view::npos : values.find(',', from);
    std::string_view value = values.substr(from, comma - from);
    // Counted before trimming, so the span begins at the time's first character and a rewrite
    // leaves the blanks around it alone.
    const std::size_t lead = value.size() - TrimLeft(value).size();
    value = Trim(value);
    return Span{from + lead, value.size()};
}

enum class Event { Cue, Other, None };

Event KindOf(std::string_view key) {
    if (EqualsNoCase(key, "Dialogue"))
        return Event::Cue;
    for (std::string_view other : {"Comment", "Picture", "Sound", "Movie", "Command"})
        if (EqualsNoCase(key, other))
            return Event::Other;
    return Event::None;
}

} // namespace

// A line that is no event, or whose times cannot be read, is skipped and does not fail the file.
// Only finding no cue at all, or more than the limit, is an error.
ReadResult ReadSsa(std::string_view text, const SubtitleLimits& limits) {
    SubtitleText out;
    bool inEvents = false;
    Columns columns;
    LineReader lines(text);
    while (const auto line = lines.Next()) {
        const std::string_view t = Trim(line->text);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            inEvents = EqualsNoCase(t, "[Events]");
            // Each section header drops the columns read so far, so another section's "Format:"
            // line never applies to events.
            columns = {};
            continue;
        }
        const std::size_t colon = t.find(':');
        if (!inEvents || colon == std::string_view::npos)
            continue;
        const std::string_view key = Trim(t.substr(0, colon));
        // t is a view into the same line, so the pointer difference is the number of blanks
        // trimmed from its front.
        const std::size_t valuesAt =
            static_cast<std::size_t>(t.data() - line->text.data()) + colon + 1;
        const std::string_view values = line->text.substr(valuesAt);
        if (EqualsNoCase(key, "Format")) {
            columns = ReadFormat(values);
            continue;
        }
        const Event kind = KindOf(key);
        // Start or End is missing from the "Format:" line, so there is no telling where the times
        // are.
        if (kind == Event::None || columns.start < 0 || columns.end < 0)
            continue;
        const auto start = Column(values, columns, columns.start);
        const auto end = Column(values, columns, columns.end);
        if (!start || !end)
            continue;
        const auto startTime = SsaTime(values.substr(start->at, start->length));
        const auto endTime = SsaTime(values.substr(end->at, end->length));
        if (!startTime || !endTime)
            continue;
        // Three offsets add up to a place in the whole text: the line's, the values' within the
        // line, and the field's within the values.
        const std::size_t base = line->at + valuesAt;
        const SubtitleText::Field startField{base + start->at, start->length};
        const SubtitleText::Field endField{base + end->at, end->length};
        if (kind == Event::Cue) {
            // Checked before adding, so exactly maxCues cues still pass. Other events do not
            // count.
            if (out.cues.size() == limits.maxCues)
                return TooManyCues(limits);
            out.cues.push_back({startTime->value, endTime->value});
            out.startFields.push_back(startField);
            out.endFields.push_back(endField);
        } else {
            out.otherFields.push_back(startField);
            out.otherFields.push_back(endField);
        }
    }
    // A file holding only comments or other events ends here too.
    if (out.cues.empty())
        return NoCuesIn(SubtitleFormat::SubStationAlpha);
    return out;
}

// Nothing when the field is no time or the mapping leaves it in place; the field then keeps its
// own spelling.
std::optional<std::string> RetimeSsaTime(std::string_view field, const Mapping& mapping) {
    const auto moved = MovedTime(field, mapping, SsaTime);
    if (!moved)
        return {};
    const Time& time = moved->first;
    const Millis t = moved->second;
    // Rounded to hundredths before it is split, so a carry reaches the minutes: 59996 ms becomes
    // 6000 and is written 0:01:00.00. Rounding only the last part could give 100 hundredths.
    const Millis cs = (t + 5) / 10;
    std::string out;
    // Hours written "00" stay two digits wide and a plain "0" stays one; larger values take the
    // digits they need.
    AppendPadded(out, cs / 360000, KeptWidth(time.clock, 0, 1));
    out.push_back(':');
    AppendPadded(out, cs / 6000 % 60, 2);
    out.push_back(':');
    AppendPadded(out, cs / 100 % 60, 2);
    out.push_back('.');
    AppendPadded(out, cs % 100, 2);
    return out;
}

} // namespace quenmark::fit::formats
