#pragma once

// Shared by the four subtitle readers and writers; not for use outside fit/.
// The text they see is ASCII-compatible: bytes, or UTF-16 narrowed to one
// byte per unit (every non-ASCII unit becomes 0x80), so offsets found in it
// are offsets in the file's own units.

#include "fit/SubtitleText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quenmark::fit::formats {

using ReadResult = std::variant<SubtitleText, SubtitleError>;

// One line without its line end; `at` is where it starts in the text.
struct Line {
    std::string_view text;
    std::size_t at = 0;
};

// Walks the lines of a text; CRLF, LF and a lone CR each end one.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    std::optional<Line> Next();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

bool IsSpace(char c); // space, tab, form feed
bool IsDigit(char c);
std::string_view TrimLeft(std::string_view s);
std::string_view Trim(std::string_view s);
bool IsBlank(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);

// Leading zeros may make a group any width; larger values are not times.
constexpr std::uint64_t kMaxClockGroup = 999999;

// A clock time as written at the start of some text: an optional '-', one to
// four groups of digits joined by ':', then maybe ',' or '.' and digits.
// The caller decides which shapes its format accepts.
struct Clock {
    bool negative = false;
    int groups = 0;
    int width[4] = {};
    std::uint64_t value[4] = {}; // over kMaxClockGroup: too large
    bool padded[4] = {};         // written with leading zeros
    char separator = 0;          // 0 when there is no fraction
    int fractionWidth = 0;
    std::uint64_t fraction = 0;
    std::size_t length = 0; // characters it spans
};
Clock ScanClock(std::string_view s);

// `value` in decimal, zero-padded to at least `width` digits.
void AppendPadded(std::string& out, std::int64_t value, int width);

// The width to write a group in: its own when it was zero-padded, else at
// most the format's usual one (a "100" hours field falls back to "99", not
// "099").
int KeptWidth(const Clock& clock, int group, int usual);

// The time under `mapping`, never before the film starts, or nothing when
// the mapping leaves it where it is (a time before 0 too).
std::optional<Millis> Moved(const Mapping& mapping, Millis t);

// A time as read, and how it was written.
struct Time {
    Millis value = 0;
    Clock clock;
};

// The time in `field` read by `read` and where `mapping` moves it; nothing
// when it is no time or stays where it is.
template <typename Read>
std::optional<std::pair<Time, Millis>> MovedTime(std::string_view field, const Mapping& mapping,
                                                 Read read) {
    const std::optional<Time> time = read(field);
    if (!time)
        return {};
    const auto moved = Moved(mapping, time->value);
    if (!moved)
        return {};
    return std::pair{*time, *moved};
}

// "START --> END" at the start of a line (blanks around), each time read by
// `read`; where in the line each stands.
struct Timing {
    Time start;
    Time end;
    std::size_t startAt = 0;
    std::size_t endAt = 0;
};
template <typename Read> std::optional<Timing> ArrowTiming(std::string_view line, Read read) {
    std::size_t i = 0;
    const auto blanks = [&] {
        while (i < line.size() && IsSpace(line[i]))
            ++i;
    };
    blanks();
    const std::optional<Time> start = read(line.substr(i));
    if (!start)
        return {};
    const std::size_t startAt = i;
    i += start->clock.length;
    blanks();
    if (line.substr(i, 3) != "-->")
        return {};
    i += 3;
    blanks();
    const std::optional<Time> end = read(line.substr(i));
    if (!end)
        return {};
    return Timing{*start, *end, startAt, i};
}

// Messages shared by the readers.
SubtitleError TooManyCues(const SubtitleLimits& limits);
SubtitleError NoCuesIn(SubtitleFormat format);

// Readers: cues and fields of `text` (the caller sets the encoding).
ReadResult ReadSubRip(std::string_view text, const SubtitleLimits& limits);
ReadResult ReadWebVtt(std::string_view text, const SubtitleLimits& limits);
ReadResult ReadSsa(std::string_view text, const SubtitleLimits& limits);
ReadResult ReadMicroDvd(std::string_view text, std::optional<double> frameRate,
                        const SubtitleLimits& limits);

// How each format recognises its own lines, for telling formats apart.
bool IsSubRipTiming(std::string_view line);
bool IsMicroDvdLine(std::string_view line);

// New text for some units of the text.
struct Replacement {
    std::size_t at = 0;
    std::size_t length = 0;
    std::string text;
};

// The field's text, with its time retimed and written the way the field was,
// or nothing when it stays as it is.
std::optional<std::string> RetimeSubRipTime(std::string_view field, const Mapping& mapping);
std::optional<std::string> RetimeWebVttTime(std::string_view field, const Mapping& mapping);
std::optional<std::string> RetimeSsaTime(std::string_view field, const Mapping& mapping);
std::vector<Replacement> RetimeMicroDvd(const SubtitleText& text, std::string_view view,
                                        const Mapping& mapping);

// Every field of `text` in the order it stands, each within `view` and not
// overlapping the one before (a `text` read from other bytes cannot make the
// writer step outside them).
std::vector<SubtitleText::Field> FieldsInOrder(const SubtitleText& text, std::string_view view);

template <class Retime>
std::vector<Replacement> RetimeFields(const SubtitleText& text, std::string_view view,
                                      Retime retime) {
    std::vector<Replacement> out;
    for (const SubtitleText::Field& field : FieldsInOrder(text, view)) {
        auto replaced = retime(view.substr(field.at, field.length));
        if (replaced)
            out.push_back({field.at, field.length, std::move(*replaced)});
    }
    return out;
}

} // namespace quenmark::fit::formats
