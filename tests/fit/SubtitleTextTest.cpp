/*
 * Checks reading and retiming of four subtitle formats, with the file's bytes as the measure.
 * ReadSubtitle turns bytes into cues or an error; WriteRetimed takes the result, the same bytes
 * and a mapping, and must change nothing but the times. The fixtures come in pairs, a text and the
 * same text one second later, which the round-trip test combines with encodings and line ends.
 * Tables of small cases then cover time shapes, odd input and the exact sentences for refused
 * files.
 */
#include "fit/SubtitleText.h"

#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmark::fit {
namespace {

using namespace std::string_literals;

// The coordinates after the second time, the tags and the comma in the text are there to come back
// untouched. The é and the emoji make the encodings differ.
const std::string kSubRip = "1\n"
                            "00:00:01,500 --> 00:00:03,000\n"
                            "<i>Café</i> 🎬\n"
                            "\n"
                            "2\n"
                            "00:00:04,000 --> 00:00:05,250 X1:10 X2:20 Y1:30 Y2:40\n"
                            "Two, lines\n"
                            "of text\n";
const std::string kSubRipShifted = "1\n"
                                   "00:00:02,500 --> 00:00:04,000\n"
                                   "<i>Café</i> 🎬\n"
                                   "\n"
                                   "2\n"
                                   "00:00:05,000 --> 00:00:06,250 X1:10 X2:20 Y1:30 Y2:40\n"
                                   "Two, lines\n"
                                   "of text\n";

// The first cue has the short form without hours, the second the long one, and each must keep its
// own. The timestamps inside the cue's text move along with it, while the one in the NOTE stays at
// nine seconds.
const std::string kWebVtt = "WEBVTT - Café 🎬\n"
                            "\n"
                            "STYLE\n"
                            "::cue { color: yellow }\n"
                            "\n"
                            "NOTE made at <00:00:09.000>\n"
                            "\n"
                            "intro\n"
                            "00:01.500 --> 00:03.000 align:start position:10%\n"
                            "<00:01.500>Café <00:02.000>🎬\n"
                            "\n"
                            "00:00:04.000 --> 00:00:05.250\n"
                            "- Two\n";
const std::string kWebVttShifted = "WEBVTT - Café 🎬\n"
                                   "\n"
                                   "STYLE\n"
                                   "::cue { color: yellow }\n"
                                   "\n"
                                   "NOTE made at <00:00:09.000>\n"
                                   "\n"
                                   "intro\n"
                                   "00:02.500 --> 00:04.000 align:start position:10%\n"
                                   "<00:02.500>Café <00:03.000>🎬\n"
                                   "\n"
                                   "00:00:05.000 --> 00:00:06.250\n"
                                   "- Two\n";

// The Comment event moves although it is no cue. The last Dialogue has a text that looks like a
// time, 0:00:09.00, and must stay, so only the Start and End columns may be rewritten.
const std::string kSsa = "[Script Info]\n"
                         "; Café 🎬\n"
                         "ScriptType: v4.00+\n"
                         "\n"
                         "[V4+ Styles]\n"
                         "Format: Name, Fontname, Fontsize\n"
                         "Style: Default,Arial,20\n"
                         "\n"
                         "[Events]\n"
                         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, "
                         "Effect, Text\n"
                         "Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,{\\i1}Café{\\i0}, 🎬\n"
                         "Comment: 0,0:00:03.10,0:00:03.90,Default,,0,0,0,,a note\n"
                         "Dialogue: 0,0:00:04.00,0:00:05.25,Default,,0,0,0,,0:00:09.00\n";
const std::string kSsaShifted =
    "[Script Info]\n"
    "; Café 🎬\n"
    "ScriptType: v4.00+\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize\n"
    "Style: Default,Arial,20\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:02.50,0:00:04.00,Default,,0,0,0,,{\\i1}Café{\\i0}, 🎬\n"
    "Comment: 0,0:00:04.10,0:00:04.90,Default,,0,0,0,,a note\n"
    "Dialogue: 0,0:00:05.00,0:00:06.25,Default,,0,0,0,,0:00:09.00\n";

// The first line gives the rate, 25 frames a second, and does not move. One second later is 25
// frames more: 38 becomes 63 and 131 becomes 156.
const std::string kMicroDvd = "{1}{1}25\n"
                              "{38}{75}{y:i}Café|🎬\n"
                              "{100}{131}Two\n";
const std::string kMicroDvdShifted = "{1}{1}25\n"
                                     "{63}{100}{y:i}Café|🎬\n"
                                     "{125}{156}Two\n";

const std::vector<Cue> kCues = {{1500, 3000}, {4000, 5250}};

// The texts are references to the strings above, which are defined earlier in this file and so are
// initialised before the table.
struct Sample {
    SubtitleFormat format;
    const std::string& text;
    const std::string& shifted; // one second later
    std::vector<Cue> cues;
};

// MicroDVD has its own cue times because it counts whole frames: at 25 a second, frame 38 is 1520
// ms and frame 131 is 5240 ms, so 1500 and 5250 cannot be met.
const Sample kSamples[] = {
    {SubtitleFormat::SubRip, kSubRip, kSubRipShifted, kCues},
    {SubtitleFormat::WebVtt, kWebVtt, kWebVttShifted, kCues},
    {SubtitleFormat::SubStationAlpha, kSsa, kSsaShifted, kCues},
    {SubtitleFormat::MicroDvd, kMicroDvd, kMicroDvdShifted, {{1520, 3000}, {4000, 5240}}},
};

// One piece: from time 0 on, multiply by 1.0 and add 1000 ms.
const Mapping kLater{{{0, 1.0, 1000.0}}};

std::string WithLineEnds(const std::string& text, const std::string& end, bool mixed) {
    std::string out;
    int line = 0;
    for (char c : text) {
        if (c != '\n') {
            out.push_back(c);
            continue;
        }
        // When mixed, the first line gets `end`, the second a bare \n, and so on in turn. The line
        // counter advances only in that case.
        out += mixed && line++ % 2 != 0 ? "\n" : end;
    }
    return out;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. An empty `from` is not allowed for: it would match everywhere.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Gives the bytes a file would have in that encoding, with the byte-order mark where the encoding
// has one; the tests compare these with the writer's output.
std::string Encoded(const std::string& utf8, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return utf8;
    case TextEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + utf8;
    case TextEncoding::SingleByte:
        // A lone E9 or A9 byte is not valid UTF-8 here, so the reader cannot take these texts for
        // UTF-8. All other characters in the fixtures are ASCII.
        return Replace(Replace(utf8, "é", "\xE9"), "🎬", "\xA9");
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be: {
        const bool le = encoding == TextEncoding::Utf16Le;
        std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
        // The emoji lies beyond the 16-bit range and becomes two units, so surrogate pairs are
        // covered in both byte orders.
        for (char16_t unit : Utf8ToUtf16(utf8)) {
            const char lo = static_cast<char>(unit & 0xFF);
            const char hi = static_cast<char>(unit >> 8);
            out += le ? std::string{lo, hi} : std::string{hi, lo};
        }
        return out;
    }
    }
    return utf8;
}

// Records a failure and returns an empty result on an error, so the calling test carries on and
// reports its other checks too. The rate is the film's, which MicroDVD needs when the file names
// none.
SubtitleText ReadOk(const std::string& bytes, std::optional<double> rate = {}) {
    auto read = ReadSubtitle(bytes, rate);
    if (auto* error = std::get_if<SubtitleError>(&read)) {
        ADD_FAILURE() << error->message << "\n" << bytes;
        return {};
    }
    return std::get<SubtitleText>(read);
}

// The mirror of ReadOk: reading without an error is the failure here, and an empty error is
// returned then.
SubtitleError ReadError(const std::string& bytes, std::optional<double> rate = {},
                        const SubtitleLimits& limits = {}) {
    auto read = ReadSubtitle(bytes, rate, limits);
    if (auto* error = std::get_if<SubtitleError>(&read))
        return *error;
    ADD_FAILURE() << "read without an error:\n" << bytes;
    return {};
}

void ExpectCues(const std::vector<Cue>& got, const std::vector<Cue>& want) {
    // ASSERT leaves this helper when the counts differ, so the loop cannot index past the shorter
    // list. The calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].start, want[i].start) << "cue " << i;
        EXPECT_EQ(got[i].end, want[i].end) << "cue " << i;
    }
}

// Four formats, five encodings and four kinds of line end make 80 files. Each is read once and
// written three times.
TEST(SubtitleText, EveryFormatEncodingAndLineEndRoundTrips) {
    const TextEncoding encodings[] = {TextEncoding::Utf8, TextEncoding::Utf8Bom,
                                      TextEncoding::Utf16Le, TextEncoding::Utf16Be,
                                      TextEncoding::SingleByte};
    struct Ends {
        std::string end;
        bool mixed;
    } ends[] = {{"\n", false}, {"\r\n", false}, {"\r", false}, {"\r\n", true}};
    for (const Sample& sample : kSamples)
        for (TextEncoding encoding : encodings)
            for (const Ends& e : ends) {
                SCOPED_TRACE(std::string(FormatName(sample.format)) + " encoding " +
                             std::to_string(static_cast<int>(encoding)) + " end " +
                             std::to_string(e.end.size()) + (e.mixed ? " mixed" : ""));
                const std::string bytes =
                    Encoded(WithLineEnds(sample.text, e.end, e.mixed), encoding);
                const SubtitleText text = ReadOk(bytes);
                EXPECT_EQ(text.format, sample.format);
                EXPECT_EQ(text.encoding, encoding);
                ExpectCues(text.cues, sample.cues);
                // No mapping at all and a mapping that changes nothing must both give back the
                // very same bytes.
                EXPECT_EQ(WriteRetimed(text, bytes, {}), bytes);
                EXPECT_EQ(WriteRetimed(text, bytes, {{{0, 1.0, 0.0}}}), bytes);
                // The expected bytes come from the shifted fixture by the same two steps, so line
                // ends and encoding must survive a real change of times as well.
                EXPECT_EQ(WriteRetimed(text, bytes, kLater),
                          Encoded(WithLineEnds(sample.shifted, e.end, e.mixed), encoding));
            }
}

TEST(SubtitleText, KeepsUtf16ItCannotConvert) {
    // A lone surrogate and half a unit at the end survive: the writer puts
    // back the file's own units, never a conversion of them.
    const std::string cue = Encoded("00:00:01,000 --> 00:00:02,000\nx", TextEncoding::Utf16Le);
    // The tail is the unit D800 without its partner, a line break and a single byte 07. The s
    // suffix applies to the joined literals and keeps their zero bytes; a plain C string would end
    // at the first one.
    const std::string bytes = cue + "\x00\xD8"
                                    "\n\0"
                                    "\x07"s;
    const SubtitleText text = ReadOk(bytes);
    EXPECT_EQ(text.encoding, TextEncoding::Utf16Le);
    EXPECT_EQ(WriteRetimed(text, bytes, {}), bytes);
    EXPECT_EQ(WriteRetimed(text, bytes, kLater),
              Encoded("00:00:02,000 --> 00:00:03,000\nx", TextEncoding::Utf16Le) + "\x00\xD8"
                                                                                   "\n\0"
                                                                                   "\x07"s);
}

// `in` read and written under `mapping` must give exactly `out`.
struct Shift {
    const char* name;
    std::string in;
    Mapping mapping;
    std::string out;
};

// The writer gets the same bytes the reader saw, as it needs both the parsed result and the text
// it came from.
std::string Retimed(const std::string& in, const Mapping& mapping,
                    std::optional<double> rate = {}) {
    return WriteRetimed(ReadOk(in, rate), in, mapping);
}

TEST(SubtitleText, ShiftsAndStretchesTimesInTheirOwnShape) {
    // The time is multiplied: 01:00:00 is 3600 s, and 3600 * 25 / 24 is 3750 s, or 01:02:30.
    const Mapping faster{{{0, 25.0 / 24.0, 0.0}}};
    // Times that would fall below zero become 0: 1000 - 5000 gives 0, while 6000 - 5000 gives
    // 1000.
    const Mapping earlier{{{0, 1.0, -5000.0}}};
    // Times keep their digits unless the value needs more: ",5" means 5 ms, and 300 ms later it
    // has to be ",305". SubStation Alpha rounds to hundredths, half upwards: 2234 ms is 2.23 and
    // 2235 ms is 2.24. In the negative case the time lies before the first piece, which still
    // applies: -1000 + 3000 is 2000. In the MicroDVD case with {10}{20}25 both frames would clamp
    // to 0, and {0}{0}25 would read as a rate line, so the end becomes 1.
    const Shift cases[] = {
        {"one-digit ms", "00:00:01,5 --> 00:00:02,50\n", kLater, "00:00:02,5 --> 00:00:03,50\n"},
        {"ms widen",
         "00:00:01,5 --> 00:00:02,05\n",
         {{{0, 1.0, 300.0}}},
         "00:00:01,305 --> 00:00:02,305\n"},
        {"100 hours",
         "99:59:59,000 --> 99:59:59,500\n",
         {{{0, 1.0, 2000.0}}},
         "100:00:01,000 --> 100:00:01,500\n"},
        {"100 hours back under",
         "100:00:00,000 --> 100:00:01,000\n",
         {{{0, 1.0, -7200000.0}}},
         "98:00:00,000 --> 98:00:01,000\n"},
        {"dot and one-digit hours", "0:00:01.500 --> 0:00:02.000\n", kLater,
         "0:00:02.500 --> 0:00:03.000\n"},
        {"speed", "01:00:00,000 --> 01:00:02,400\n", faster, "01:02:30,000 --> 01:02:32,500\n"},
        {"clamped at 0", "00:00:01,000 --> 00:00:06,000\n", earlier,
         "00:00:00,000 --> 00:00:01,000\n"},
        {"negative",
         "-00:00:01,000 --> 00:00:01,000\n",
         {{{0, 1.0, 3000.0}}},
         "00:00:02,000 --> 00:00:04,000\n"},
        {"pieces",
         "00:00:30,000 --> 00:00:31,000\n\n00:01:30,000 --> 00:01:31,000\n",
         {{{0, 1.0, 0.0}, {60000, 1.0, 5000.0}}},
         "00:00:30,000 --> 00:00:31,000\n\n00:01:35,000 --> 00:01:36,000\n"},
        {"vtt short past an hour",
         "WEBVTT\n\n59:59.000 --> 59:59.500 line:0\n",
         {{{0, 1.0, 2000.0}}},
         "WEBVTT\n\n01:00:01.000 --> 01:00:01.500 line:0\n"},
        {"vtt long stays long", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n", kLater,
         "WEBVTT\n\n00:00:02.000 --> 00:00:03.000\n"},
        {"vtt cue right after the header", "WEBVTT\n00:01.000 --> 00:02.000\n", kLater,
         "WEBVTT\n00:02.000 --> 00:03.000\n"},
        {"ass rounds to centiseconds",
         "[Events]\nDialogue: 0,0:00:01.00,0:00:01.00,D,,0,0,0,,x\n",
         {{{0, 1.0, 1234.0}}},
         "[Events]\nDialogue: 0,0:00:02.23,0:00:02.23,D,,0,0,0,,x\n"},
        {"ass rounds half up",
         "[Events]\nDialogue: 0,0:00:01.00,9:59:59.99,D,,0,0,0,,x\n",
         {{{0, 1.0, 1235.0}}},
         "[Events]\nDialogue: 0,0:00:02.24,10:00:01.23,D,,0,0,0,,x\n"},
        {"ass hours unpadded",
         "[Events]\nDialogue: 0,10:00:00.00,10:00:01.00,D,,0,0,0,,x\n",
         {{{0, 1.0, -3600000.0}}},
         "[Events]\nDialogue: 0,9:00:00.00,9:00:01.00,D,,0,0,0,,x\n"},
        {"ass reordered columns",
         "[Events]\nFormat: End, Style, Start, Text\nDialogue: 0:00:05.00, D, 0:00:01.00, a,b\n",
         kLater,
         "[Events]\nFormat: End, Style, Start, Text\nDialogue: 0:00:06.00, D, 0:00:02.00, a,b\n"},
        {"microdvd nearest frame", "{1}{1}23.976\n{24}{48}x\n", kLater,
         "{1}{1}23.976\n{48}{72}x\n"},
        {"microdvd open end", "{1}{1}25\n{100}{}x\n", kLater, "{1}{1}25\n{125}{}x\n"},
        {"microdvd cue cannot become a rate line", "{10}{20}25\n{100}{200}x\n", earlier,
         "{0}{1}25\n{0}{75}x\n"},
        {"microdvd keeps its width", "{0001}{0002}x\n{100}{200}y\n", kLater,
         "{0026}{0027}x\n{125}{225}y\n"},
    };
    // The 25.0 stands in for the film's rate. It matters only to MicroDVD texts without a rate
    // line; the one that names 23.976 is counted at that, where a second moves frame 24 to 48.
    for (const Shift& c : cases)
        EXPECT_EQ(Retimed(c.in, c.mapping, 25.0), c.out) << c.name;
}

// `rate` is the film's frame rate handed to the reader, empty where the format does not depend on
// it.
struct Reading {
    const char* name;
    std::string in;
    std::optional<double> rate;
    SubtitleFormat format;
    std::vector<Cue> cues;
};

TEST(SubtitleText, ReadsTimesAsTheFileHasThem) {
    // End comes before Start here, so the columns have to be found through the Format line and not
    // by position.
    const std::string ssaOrder = "[Events]\nFormat: Layer, End, Start, Text\n";
    // Digits after the comma count as whole milliseconds: ",5" is 5 and ",50" is 50. Cues stay in
    // file order and unrepaired, even when one ends before it starts. A thousand hours is
    // 3600000000 ms, more than a signed 32-bit number holds. A MicroDVD rate line has equal frame
    // numbers and beats the film's rate: at 50, frame 25 is 500 ms. "{10}{20}1984" has unequal
    // ones, so its number is text and the line is a cue.
    const Reading cases[] = {
        {"ms digits",
         "00:00:01,5 --> 00:00:01,50\n\n00:00:02,500 --> 00:00:02,050",
         {},
         SubtitleFormat::SubRip,
         {{1005, 1050}, {2500, 2050}}},
        {"unsorted, overlapping, negative",
         "3\n00:00:09,000 --> 00:00:12,000\n\n1\n00:00:01,000 --> 00:00:10,000\n\n"
         "2\n-00:00:02,000 --> -00:00:01,000\n",
         {},
         SubtitleFormat::SubRip,
         {{9000, 12000}, {1000, 10000}, {-2000, -1000}}},
        {"empty lines at the end",
         "00:00:01,000 --> 00:00:02,000\nx\n\n\n\r\n",
         {},
         SubtitleFormat::SubRip,
         {{1000, 2000}}},
        {"1000 hours",
         "1000:00:00,000 --> 1000:00:01,000\n",
         {},
         SubtitleFormat::SubRip,
         {{3600000000, 3600001000}}},
        {"DOS end of file",
         "00:00:01,000 --> 00:00:02,000\nx\n\x1A",
         {},
         SubtitleFormat::SubRip,
         {{1000, 2000}}},
        {"vtt note holds no cue",
         "WEBVTT\n\nNOTE\nthis is\n\n00:01.000 --> 00:02.000\nx\n\n"
         "REGION\nid:a\n",
         {},
         SubtitleFormat::WebVtt,
         {{1000, 2000}}},
        {"ass comments are no cues",
         ssaOrder + "Comment: 0,0:00:09.00,0:00:08.00,x\n" +
             "Dialogue: 0,0:00:02.00,0:00:01.00,a, b\n",
         {},
         SubtitleFormat::SubStationAlpha,
         {{1000, 2000}}},
        {"ssa without a format line",
         "[Script Info]\n[Events]\nDialogue: Marked=0,0:00:01.00,"
         "0:00:02.00,D,,0,0,0,,x\n",
         {},
         SubtitleFormat::SubStationAlpha,
         {{1000, 2000}}},
        {"microdvd at the film's rate",
         "{25}{50}x\n{50}{75}y",
         25.0,
         SubtitleFormat::MicroDvd,
         {{1000, 2000}, {2000, 3000}}},
        {"microdvd rate line wins",
         "{0}{0}50\n{25}{50}x\n",
         25.0,
         SubtitleFormat::MicroDvd,
         {{500, 1000}}},
        {"microdvd numeric first cue",
         "{10}{20}1984\n",
         25.0,
         SubtitleFormat::MicroDvd,
         {{400, 800}}},
    };
    for (const Reading& c : cases) {
        SCOPED_TRACE(c.name);
        const SubtitleText text = ReadOk(c.in, c.rate);
        EXPECT_EQ(text.format, c.format);
        ExpectCues(text.cues, c.cues);
        // However odd the input, writing it without a mapping must return the same bytes.
        EXPECT_EQ(WriteRetimed(text, c.in, {}), c.in);
    }
    // No film rate is passed, so the 23.976 can come only from the rate line.
    EXPECT_DOUBLE_EQ(ReadOk("{1}{1}23.976\n{1}{2}x").frameRate, 23.976);
}

// Comment events are left out of the cues, as the readings above show, yet the writer still has to
// find and move their times.
TEST(SubtitleText, CommentEventsMoveWithTheCues) {
    const std::string in = "[Events]\nComment: 0,0:00:01.00,0:00:02.00,x\n"
                           "Dialogue: 0,0:00:01.00,0:00:02.00,x\n";
    EXPECT_EQ(Retimed(in, kLater), "[Events]\nComment: 0,0:00:02.00,0:00:03.00,x\n"
                                   "Dialogue: 0,0:00:02.00,0:00:03.00,x\n");
}

// The message is compared word for word, so changing a sentence in the reader means changing it
// here.
struct Refusal {
    const char* name;
    std::string in;
    SubtitleProblem problem;
    std::string message;
};

// Puts a zero byte after each character, which is little-endian UTF-16 for ASCII text only.
std::string Utf16NoBom(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

TEST(SubtitleText, RefusesWhatItCannotReadWithASentence) {
    // Byte positions in the messages count from the start of the file, byte-order mark included: a
    // time line of 30 bytes and "ab" put the bad byte at 32, and a three-byte mark with "1\n" puts
    // it at 5. The UTF-32 mark begins with the same two bytes as the UTF-16 one, so the longer one
    // has to be recognised first. A mark and a line break alone count as empty.
    const Refusal cases[] = {
        {"binary", "00:00:01,000 --> 00:00:02,000\nab\x01", SubtitleProblem::Binary,
         "the subtitle is not text (binary bytes at byte 32)"},
        {"nul",
         "\xEF\xBB\xBF"
         "1\n\0\0\0"s,
         SubtitleProblem::Binary, "the subtitle is not text (binary bytes at byte 5)"},
        {"binary in UTF-16",
         "\xFF\xFE"
         "a\0\x02\0"s,
         SubtitleProblem::Binary, "the subtitle is not text (binary bytes at byte 4)"},
        {"UTF-16 without a BOM", Utf16NoBom("1\n00:00:01,000 --> 00:00:02,000\nHello\n"),
         SubtitleProblem::UnknownEncoding,
         "the subtitle's encoding is not known (it looks like UTF-16 without a byte-order "
         "mark)"},
        {"UTF-32",
         "\xFF\xFE\0\0"
         "1\0\0\0"s,
         SubtitleProblem::UnknownEncoding, "the subtitle's encoding is not known (UTF-32)"},
        {"ISO-2022", "00:00:01,000 --> 00:00:02,000\n\x1B$B;z\x1B(B\n",
         SubtitleProblem::UnknownEncoding,
         "the subtitle's encoding is not known (it switches character sets, as ISO-2022 "
         "does)"},
        {"empty", "\xEF\xBB\xBF\r\n", SubtitleProblem::NoCues, "the subtitle is empty"},
        {"plain text", "Hello there\n", SubtitleProblem::Unrecognised,
         "the subtitle is in none of the known formats (SubRip, WebVTT, SubStation Alpha, "
         "MicroDVD)"},
        {"vtt without cues", "WEBVTT\n\nNOTE 00:01.000 --> 00:02.000 is no cue\n",
         SubtitleProblem::NoCues, "the WebVTT subtitle has no cues"},
        {"ass with comments only", "[Script Info]\n[Events]\nComment: 0,0:00:01.00,0:00:02.00,x",
         SubtitleProblem::NoCues, "the SubStation Alpha subtitle has no cues"},
        {"microdvd without a rate", "{25}{50}x\n", SubtitleProblem::NeedsFrameRate,
         "the MicroDVD subtitle counts frames, and the film's frame rate is not known"},
        {"microdvd with its rate only", "{1}{1}25\n", SubtitleProblem::NoCues,
         "the MicroDVD subtitle has no cues"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // No film rate is given, which is what the MicroDVD case without a rate line relies on.
        const SubtitleError error = ReadError(c.in);
        EXPECT_EQ(error.problem, c.problem);
        EXPECT_EQ(error.message, c.message);
    }
}

TEST(SubtitleText, RefusesAMillionCuesAtTheCap) {
    std::string many;
    // A million lines of seven bytes each.
    many.reserve(7000000);
    for (int i = 0; i < 1000000; ++i)
        many += "{1}{2}\n";
    // The default limits let these seven million bytes through, so it is the count of cues that
    // stops the reading.
    const SubtitleError cues = ReadError(many, 25.0);
    EXPECT_EQ(cues.problem, SubtitleProblem::TooLarge);
    EXPECT_EQ(cues.message, "the subtitle has over 100000 cues");

    // With 1 MB allowed the text breaks both limits, and the size is the one reported.
    const SubtitleError bytes = ReadError(many, 25.0, {1024 * 1024, 100000});
    EXPECT_EQ(bytes.problem, SubtitleProblem::TooLarge);
    EXPECT_EQ(bytes.message, "the subtitle is larger than 1 MB");

    EXPECT_EQ(ReadOk("{1}{2}\n{3}{4}\n", 25.0).cues.size(), 2U);
    // Three cues take 21 bytes, under the 100 allowed, so the refusal comes from the limit of two
    // cues.
    EXPECT_EQ(ReadError("{1}{2}\n{3}{4}\n{5}{6}\n", 25.0, {100, 2}).problem,
              SubtitleProblem::TooLarge);
}

// The refusal sentences above use these same spellings.
TEST(SubtitleText, NamesItsFormats) {
    EXPECT_EQ(FormatName(SubtitleFormat::SubRip), "SubRip");
    EXPECT_EQ(FormatName(SubtitleFormat::WebVtt), "WebVTT");
    EXPECT_EQ(FormatName(SubtitleFormat::SubStationAlpha), "SubStation Alpha");
    EXPECT_EQ(FormatName(SubtitleFormat::MicroDvd), "MicroDVD");
}

} // namespace
} // namespace quenmark::fit
