/*
 * Reads subtitle bytes into cues plus the places of their times, and writes the file back with
 * only those times changed. ReadSubtitle decodes the bytes to an ASCII-compatible view, tells the
 * format from its lines and hands the view to that format's reader. WriteRetimed decodes the
 * original again, so that the stored offsets mean the same units, collects replacements for the
 * fields and splices them between stretches copied from the original. It therefore needs the same
 * bytes the SubtitleText was read from. The helpers in the formats namespace, for lines, clocks
 * and fields, serve the format readers as well.
 */
#include "fit/SubtitleText.h"

#include "fit/SubtitleFormats.h"

#include <algorithm>
#include <limits>

namespace quenmark::fit {

using namespace formats;

namespace {

// The text as the readers see it. For bytes it is the file after its BOM;
// UTF-16 is narrowed to one char per unit (see SubtitleFormats.h), because
// every time the readers look for is ASCII and the writer puts back the
// file's own units around the times it changes.
struct Decoded {
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t prefix = 0; // BOM bytes
    std::string narrowed;   // UTF-16 only

    bool Wide() const {
        return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be;
    }
    // The view points into this object for UTF-16 and into `original` otherwise, so both must
    // outlive it.
    std::string_view Text(std::string_view original) const {
        return Wide() ? std::string_view(narrowed) : original.substr(prefix);
    }
};

// 5242880 reads "5 MB"; a size that is not a whole number of megabytes is given in bytes.
std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kMb = 1024 * 1024;
    if (bytes >= kMb && bytes % kMb == 0)
        return std::to_string(bytes / kMb) + " MB";
    return std::to_string(bytes) + " bytes";
}

// `at` counts from the start of the file, BOM included.
SubtitleError Binary(std::size_t at) {
    return {SubtitleProblem::Binary,
            "the subtitle is not text (binary bytes at byte " + std::to_string(at) + ")"};
}

SubtitleError Unknown(std::string_view why) {
    return {SubtitleProblem::UnknownEncoding,
            "the subtitle's encoding is not known (" + std::string(why) + ")"};
}

// Control characters have no place in a subtitle, except tab, the line ends,
// form feed, and the ^Z that DOS-era files end with.
bool IsControl(std::uint32_t unit, bool last) {
    if (unit == '\t' || unit == '\n' || unit == '\r' || unit == '\f')
        return false;
    if (unit == 0x1A && last)
        return false;
    // 0x80 to 0x9F pass, since single-byte encodings such as Windows-1252 have printable
    // characters there.
    return unit < 0x20 || unit == 0x7F;
}

// Strict: overlong forms, surrogates, values past 0x10FFFF and sequences cut short all fail.
// Decode takes a failure to mean a single-byte encoding, so a looser test would label such files
// wrongly. Plain ASCII passes.
bool IsUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        std::uint32_t cp = 0;
        // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and up would pass 0x10FFFF.
        // Those, and a continuation byte with no lead before it, end in the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1FU;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0FU;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07U;
        } else {
            return false;
        }
        // i + more is the sequence's last byte, which must still lie inside the text.
        if (i + static_cast<std::size_t>(more) >= s.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (d & 0x3FU);
        }
        // The smallest code point that needs each number of continuation bytes. E0 80 80 comes out
        // as 0, below 0x800, and is refused.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// Text in UTF-16 or UTF-32 without a BOM shows its encoding by where its
// zero bytes fall: ASCII characters leave zeros in every second (or in three
// of every four) bytes.
std::optional<SubtitleError> WideWithoutBom(std::string_view bytes) {
    // Too few bytes to judge a pattern by.
    if (bytes.size() < 8)
        return {};
    // Zero bytes counted by their offset mod 4, the place within a UTF-32 unit; offsets 0 and 2
    // together are the even bytes of UTF-16 units.
    std::size_t zeros[4] = {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0')
            ++zeros[i % 4];
    // How many bytes fall on each of the four places. "abcd" as little-endian UTF-16 has 8 bytes,
    // so a quarter is 2; zeros[1] and zeros[3] are 2 each, making odd 1 and even 0.
    const double quarter = static_cast<double>(bytes.size()) / 4;
    const auto mostly = [&](int k) { return static_cast<double>(zeros[k]) >= 0.9 * quarter; };
    const auto rarely = [&](int k) { return static_cast<double>(zeros[k]) <= 0.1 * quarter; };
    // Little-endian first, with its zeros after the character's byte, then big-endian.
    if ((mostly(1) && mostly(2) && mostly(3) && rarely(0)) ||
        (mostly(0) && mostly(1) && mostly(2) && rarely(3)))
        return Unknown("it looks like UTF-32");
    const double even = static_cast<double>(zeros[0] + zeros[2]) / (2 * quarter);
    const double odd = static_cast<double>(zeros[1] + zeros[3]) / (2 * quarter);
    // A fifth is enough on one side, because in a script outside Latin only the digits, spaces,
    // punctuation and line ends leave a zero byte. The other side must have next to none.
    if ((even >= 0.2 && odd <= 0.02) || (odd >= 0.2 && even <= 0.02))
        return Unknown("it looks like UTF-16 without a byte-order mark");
    return {};
}

// The caller has already matched the two-byte BOM, so the size is at least 2.
std::variant<Decoded, SubtitleError> DecodeWide(std::string_view bytes, TextEncoding encoding) {
    Decoded decoded;
    decoded.encoding = encoding;
    decoded.prefix = 2;
    const bool little = encoding == TextEncoding::Utf16Le;
    // An odd byte at the end belongs to no unit and is left out here; WriteRetimed still copies it
    // from the original.
    const std::size_t units = (bytes.size() - 2) / 2;
    decoded.narrowed.resize(units);
    for (std::size_t i = 0; i < units; ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 + 2 * i]);
        const auto b = static_cast<unsigned char>(bytes[3 + 2 * i]);
        const std::uint32_t unit = little ? (a | (b << 8U)) : ((a << 8U) | b);
        if (IsControl(unit, i + 1 == units))
            return Binary(2 + 2 * i);
        // Exactly one char per unit, a surrogate pair giving two, so index i here is always unit i
        // of the file. 0x80 is no digit, space or letter to the readers.
        decoded.narrowed[i] = unit < 0x80 ? static_cast<char>(unit) : '\x80';
    }
    return decoded;
}

std::variant<Decoded, SubtitleError> Decode(std::string_view bytes) {
    // On input shorter than the BOM, substr gives fewer bytes and the comparison fails.
    const auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    using namespace std::string_view_literals;
    // Must come before the UTF-16 test, because UTF-32's little-endian BOM begins with UTF-16's.
    // The sv suffix keeps the zero bytes, where a plain literal would end at the first one.
    if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv))
        return Unknown("UTF-32");
    if (starts("\xFF\xFE"))
        return DecodeWide(bytes, TextEncoding::Utf16Le);
    if (starts("\xFE\xFF"))
        return DecodeWide(bytes, TextEncoding::Utf16Be);
    Decoded decoded;
    if (starts("\xEF\xBB\xBF")) {
        decoded.encoding = TextEncoding::Utf8Bom;
        decoded.prefix = 3;
    }
    const std::string_view text = bytes.substr(decoded.prefix);
    // The loop below would call any zero byte binary; looking for a wide encoding first gives a
    // more useful error.
    if (text.find('\0') != std::string_view::npos)
        if (auto wide = WideWithoutBom(text))
            return *wide;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!IsControl(c, i + 1 == text.size()))
            continue;
        // ISO-2022 switches character sets with escapes; its other sets reuse
        // ASCII's bytes, so the times could not be told from text.
        if (c == 0x1B && i + 1 < text.size() && (text[i + 1] == '$' || text[i + 1] == '('))
            return Unknown("it switches character sets, as ISO-2022 does");
        // The prefix is added because `text` begins after the BOM.
        return Binary(decoded.prefix + i);
    }
    // A BOM settles the encoding, so only text without one is tested. Which single-byte encoding
    // it is need not be known, as the times are ASCII.
    if (decoded.encoding == TextEncoding::Utf8 && !IsUtf8(text))
        decoded.encoding = TextEncoding::SingleByte;
    return decoded;
}

// The first match wins, going down the lines. "WEBVTT" counts only at the very start of the first
// line, "[Script Info]" and a MicroDVD line only on the first line that is not blank, and
// "[Events]" or a SubRip timing on any line.
std::optional<SubtitleFormat> Detect(std::string_view text) {
    LineReader lines(text);
    const auto first = lines.Next();
    if (first && first->text.substr(0, 6) == "WEBVTT" &&
        (first->text.size() == 6 || IsSpace(first->text[6])))
        return SubtitleFormat::WebVtt;
    bool firstFilled = true;
    // Starts with the line already taken for the WEBVTT test, which would otherwise be missed.
    for (auto line = first; line; line = lines.Next()) {
        const std::string_view t = Trim(line->text);
        if (t.empty())
            continue;
        if (firstFilled) {
            firstFilled = false;
            if (EqualsNoCase(t, "[Script Info]"))
                return SubtitleFormat::SubStationAlpha;
            if (IsMicroDvdLine(t))
                return SubtitleFormat::MicroDvd;
        }
        if (EqualsNoCase(t, "[Events]"))
            return SubtitleFormat::SubStationAlpha;
        // Looked for on every line, since a SubRip cue usually has its number on the line before
        // its timing.
        if (IsSubRipTiming(t))
            return SubtitleFormat::SubRip;
    }
    return {};
}

} // namespace

std::string_view FormatName(SubtitleFormat format) {
    switch (format) {
    case SubtitleFormat::SubRip:
        return "SubRip";
    case SubtitleFormat::WebVtt:
        return "WebVTT";
    case SubtitleFormat::SubStationAlpha:
        return "SubStation Alpha";
    case SubtitleFormat::MicroDvd:
        return "MicroDVD";
    }
    // Reached only by a value outside the four cases.
    return "SubRip";
}

std::variant<SubtitleText, SubtitleError> ReadSubtitle(std::string_view bytes,
                                                       std::optional<double> frameRate,
                                                       const SubtitleLimits& limits) {
    // Tested before any decoding, so an oversized file costs nothing more. Exactly maxBytes is
    // accepted.
    if (bytes.size() > limits.maxBytes)
        return SubtitleError{SubtitleProblem::TooLarge,
                             "the subtitle is larger than " + SizeText(limits.maxBytes)};
    auto decoded = Decode(bytes);
    if (auto* error = std::get_if<SubtitleError>(&decoded))
        return std::move(*error);
    // A reference into `decoded`, which has to stay alive while the readers use `text`.
    const Decoded& d = std::get<Decoded>(decoded);
    const std::string_view text = d.Text(bytes);
    // Ahead of Detect, so that an empty file, or one holding only a BOM or line ends, is reported
    // as empty and not as an unknown format.
    if (IsBlank(text))
        return SubtitleError{SubtitleProblem::NoCues, "the subtitle is empty"};
    const auto format = Detect(text);
    if (!format)
        return SubtitleError{SubtitleProblem::Unrecognised,
                             "the subtitle is in none of the known formats (SubRip, WebVTT, "
                             "SubStation Alpha, MicroDVD)"};
    ReadResult read;
    switch (*format) {
    case SubtitleFormat::SubRip:
        read = ReadSubRip(text, limits);
        break;
    case SubtitleFormat::WebVtt:
        read = ReadWebVtt(text, limits);
        break;
    case SubtitleFormat::SubStationAlpha:
        read = ReadSsa(text, limits);
        break;
    case SubtitleFormat::MicroDvd:
        // MicroDVD counts time in frames, so it alone needs the frame rate.
        read = ReadMicroDvd(text, frameRate, limits);
        break;
    }
    // Set here, where both are known; WriteRetimed picks its retimer by this format.
    if (auto* subtitle = std::get_if<SubtitleText>(&read)) {
        subtitle->format = *format;
        subtitle->encoding = d.encoding;
    }
    return read;
}

// An original that does not decode comes back unchanged, and so does a file whose times all stay
// where they are.
std::string WriteRetimed(const SubtitleText& text, std::string_view original,
                         const Mapping& mapping) {
    auto decoded = Decode(original);
    if (!std::holds_alternative<Decoded>(decoded))
        return std::string(original);
    const Decoded& d = std::get<Decoded>(decoded);
    const std::string_view view = d.Text(original);
    std::vector<Replacement> replacements;
    switch (text.format) {
    case SubtitleFormat::SubRip:
        replacements = RetimeFields(
            text, view, [&](std::string_view field) { return RetimeSubRipTime(field, mapping); });
        break;
    case SubtitleFormat::WebVtt:
        replacements = RetimeFields(
            text, view, [&](std::string_view field) { return RetimeWebVttTime(field, mapping); });
        break;
    case SubtitleFormat::SubStationAlpha:
        replacements = RetimeFields(
            text, view, [&](std::string_view field) { return RetimeSsaTime(field, mapping); });
        break;
    case SubtitleFormat::MicroDvd:
        replacements = RetimeMicroDvd(text, view, mapping);
        break;
    }
    // Units outside the replacements are copied from the original, so what
    // the narrowed UTF-16 text lost never reaches the output.
    const std::size_t unit = d.Wide() ? 2 : 1;
    const bool little = d.encoding == TextEncoding::Utf16Le;
    std::string out;
    // Room for four more units per replacement; if the new times need more, the string simply
    // grows.
    out.reserve(original.size() + replacements.size() * 4 * unit);
    std::size_t copied = d.prefix; // bytes of the original already in `out`
    out.append(original.substr(0, d.prefix));
    for (const Replacement& r : replacements) {
        // From units of the view to bytes of the file: unit 10 of a UTF-16 file is byte 2 + 10 * 2
        // = 22.
        const std::size_t at = d.prefix + r.at * unit;
        // Needs the replacements in ascending order and without overlap, or at - copied would
        // wrap. FieldsInOrder sees to that for the formats that go through RetimeFields.
        out.append(original.substr(copied, at - copied));
        // The new text is ASCII, so a zero byte on the proper side makes each char a full UTF-16
        // unit.
        for (char c : r.text) {
            if (unit == 1) {
                out.push_back(c);
            } else if (little) {
                out.push_back(c);
                out.push_back('\0');
            } else {
                out.push_back('\0');
                out.push_back(c);
            }
        }
        // Steps over the old field by its own length, which may differ from the new text's.
        copied = at + r.length * unit;
    }
    out.append(original.substr(copied));
    return out;
}

namespace formats {

// In "a\r\nb" the lines are "a" at 0 and "b" at 3. A line end at the very end of the text gives no
// empty line after it.
std::optional<Line> LineReader::Next() {
    if (pos_ >= text_.size())
        return {};
    const std::size_t start = pos_;
    const std::size_t end = text_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) {
        pos_ = text_.size();
        return Line{text_.substr(start), start};
    }
    pos_ = end + 1;
    // A CR with an LF behind it is one line end; stepping over only the CR would add an empty
    // line.
    if (text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n')
        ++pos_;
    return Line{text_.substr(start, end - start), start};
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view TrimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    return s.substr(i);
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    while (!s.empty() && IsSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// An empty text is blank too.
bool IsBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return IsSpace(c) || c == '\r' || c == '\n'; });
}

namespace {
// ASCII letters only and free of the locale, so bytes from 0x80 up compare as they are.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first, since std::equal would otherwise read past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// Takes the longest clock at the front and ignores what follows. "00:01:02,345 -->" gives three
// groups 0, 1, 2, each two wide, separator ',', fraction 345 and length 12. A length of 0 means no
// digits were found, even after a '-'.
Clock ScanClock(std::string_view s) {
    Clock clock;
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') {
        clock.negative = true;
        ++i;
    }
    struct Digits {
        std::uint64_t value = 0; // saturates past kMaxClockGroup
        int width = 0;
    };
    // The cap keeps the multiplication from overflowing however many digits there are, while the
    // width still counts them all. Fractions go through it as well and come out as the plain
    // number: ".5" is 5 with width 1.
    const auto digits = [&] {
        Digits d;
        for (; i < s.size() && IsDigit(s[i]); ++i, ++d.width)
            d.value = std::min<std::uint64_t>(d.value * 10 + static_cast<unsigned>(s[i] - '0'),
                                              kMaxClockGroup + 1);
        return d;
    };
    while (clock.groups < 4) {
        const bool zero = i < s.size() && s[i] == '0';
        const Digits group = digits();
        if (group.width == 0)
            break;
        clock.value[clock.groups] = group.value;
        // A lone "0" is not padding; "00" and "07" are.
        clock.padded[clock.groups] = zero && group.width > 1;
        clock.width[clock.groups++] = group.width;
        // The colon is taken only with a digit behind it.
        if (i + 1 < s.size() && s[i] == ':' && IsDigit(s[i + 1]))
            ++i;
        else
            break;
    }
    // Likewise, a comma or full stop without a digit after it is left as ordinary text.
    if (clock.groups > 0 && i + 1 < s.size() && (s[i] == ',' || s[i] == '.') && IsDigit(s[i + 1])) {
        clock.separator = s[i++];
        const Digits fraction = digits();
        clock.fraction = fraction.value;
        clock.fractionWidth = fraction.width;
    }
    clock.length = clock.groups > 0 ? i : 0;
    return clock;
}

// For values from 0 up, as the zeros go ahead of everything, a minus sign included. A value wider
// than `width` is written whole: 5 at width 2 is "05", 123 is "123".
void AppendPadded(std::string& out, std::int64_t value, int width) {
    const std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out.append(digits);
}

int KeptWidth(const Clock& clock, int group, int usual) {
    // With a usual width of 2, "007" stays 3 wide and "7" stays 1.
    return clock.padded[group] ? clock.width[group] : std::min(clock.width[group], usual);
}

// Compared before the clamp to 0, so -500 left in place gives nothing and keeps its text, while
// 300 moved to -200 gives 0.
std::optional<Millis> Moved(const Mapping& mapping, Millis t) {
    const Millis moved = MapTime(mapping, t);
    if (moved == t)
        return {};
    return std::max<Millis>(0, moved);
}

SubtitleError TooManyCues(const SubtitleLimits& limits) {
    return {SubtitleProblem::TooLarge,
            "the subtitle has over " + std::to_string(limits.maxCues) + " cues"};
}

SubtitleError NoCuesIn(SubtitleFormat format) {
    return {SubtitleProblem::NoCues,
            "the " + std::string(FormatName(format)) + " subtitle has no cues"};
}

// Starts, ends and other fields arrive in separate lists; sorting them by position lets the writer
// go through the file once, front to back.
std::vector<SubtitleText::Field> FieldsInOrder(const SubtitleText& text, std::string_view view) {
    std::vector<SubtitleText::Field> all;
    all.reserve(text.startFields.size() + text.endFields.size() + text.otherFields.size());
    for (const auto* list : {&text.startFields, &text.endFields, &text.otherFields})
        all.insert(all.end(), list->begin(), list->end());
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    std::vector<SubtitleText::Field> kept;
    kept.reserve(all.size());
    std::size_t free = 0; // first unit no kept field covers
    for (const SubtitleText::Field& field : all) {
        // The test of field.at against the view's size comes before the subtraction, which could
        // otherwise wrap. After a field at 4 of length 10, `free` is 14, so one at 12 is dropped.
        if (field.length == 0 || field.at < free || field.at > view.size() ||
            field.length > view.size() - field.at)
            continue;
        kept.push_back(field);
        free = field.at + field.length;
    }
    return kept;
}

} // namespace formats

} // namespace quenmark::fit
