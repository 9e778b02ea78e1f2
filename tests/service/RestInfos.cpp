/*
 * Turns a JSON request body into checked download options, and SubRip text into one of six output
 * formats. ReadDownloadOptions yields either usable options or a refusal text. ConvertSubRip takes
 * such options, has ReadCues split the text into cues, retimes them in milliseconds and then
 * writes them out in the chosen syntax. The two listing functions build their JSON from constant
 * tables, and the format table is also what the option check accepts. Nothing is kept between
 * calls apart from those tables.
 */
#include "tests/service/RestInfos.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace quenmark::test {

namespace {

using Json = nlohmann::ordered_json;

// The same table is advertised by OutputFormats and checked by ReadDownloadOptions. The refusal
// text there and the branches in ConvertSubRip spell the names out again, so a new format has to
// be added in those places too.
constexpr std::array<std::string_view, 6> kFormats{"srt", "sub", "mpl", "webvtt", "dfxp", "txt"};
// One day, the furthest a timeshift may go in either direction.
constexpr double kMaxShiftSeconds = 24 * 3600;

// Times are in milliseconds, and lines holds the text without line ends.
struct Cue {
    long long start = 0;
    long long end = 0;
    std::vector<std::string> lines;
};

// "01:02:03,456" as milliseconds, or -1.
long long ReadTime(std::string_view t) {
    // Needs all four fields: "00:00:05.250" stops at the dot with three read and gives -1. Text
    // after the milliseconds is ignored.
    int h = 0, m = 0, s = 0, ms = 0;
    const std::string text(t);
    if (std::sscanf(text.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms) != 4)
        return -1;
    // The LL suffix makes the sum 64 bits wide. "01:02:03,456" gives 62 minutes, then 3723
    // seconds, then 3723456.
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

// Works in two passes: first cut the text into lines, then look for timing lines and gather the
// text below each. Cue numbers are not read, because a line without an arrow outside a cue is
// skipped.
std::vector<Cue> ReadCues(std::string_view srt) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < srt.size()) {
        std::size_t end = srt.find('\n', from);
        if (end == std::string_view::npos)
            end = srt.size();
        std::string line(srt.substr(from, end - from));
        // Without this the blank line of a CRLF file would be "\r", not empty, and would not end a
        // cue.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        // For a last line without a newline this moves past the size, which ends the loop after
        // that line has been kept.
        from = end + 1;
    }
    std::vector<Cue> cues;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto arrow = lines[i].find(" --> ");
        if (arrow == std::string::npos)
            continue;
        // 5 is the length of " --> ".
        Cue cue{ReadTime(lines[i].substr(0, arrow)), ReadTime(lines[i].substr(arrow + 5)), {}};
        // Dropping the timing line drops its cue: the text lines below it have no arrow and are
        // passed over as well.
        if (cue.start < 0 || cue.end < 0)
            continue;
        // Advancing i here consumes the text, so an arrow inside a cue's text is not taken for a
        // new timing line. A cue without text is still kept.
        while (i + 1 < lines.size() && !lines[i + 1].empty())
            cue.lines.push_back(lines[++i]);
        cues.push_back(std::move(cue));
    }
    return cues;
}

// Expects a time of zero or more, which the clamp in ConvertSubRip ensures. 3723456 with '.' gives
// "01:02:03.456"; hours do not wrap at 24 and simply grow wider past 99.
std::string Clock(long long ms, char separator) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, separator, ms % 1000);
    return text;
}

// The separator goes between lines and not after the last; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k)
        out += (k ? std::string(separator) : "") + lines[k];
    return out;
}

// Goes through the input one character at a time, so the ampersand of an inserted "&lt;" is not
// escaped again.
std::string EscapedXml(std::string_view text) {
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// A number from `low` to `high`, absent, or a reason.
std::variant<std::optional<double>, std::string> Number(const Json& body, const char* key,
                                                        double low, double high) {
    // A missing key and an explicit null both count as absent. The caller relies on the order of
    // the alternatives: index 0 is the value, index 1 the reason.
    const auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::optional<double>();
    // The type is tested first, so get is reached for numbers alone; "25" sent as text is refused.
    // Both bounds are allowed values.
    if (!it->is_number() || it->get<double>() < low || it->get<double>() > high) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "%s must be a number from %g to %g", key, low, high);
        return std::string(reason);
    }
    return std::optional<double>(it->get<double>());
}

} // namespace

Json OutputFormats() {
    return {{"data", {{"output_formats", kFormats}}}};
}

Json LanguageList() {
    // Built on the first call and reused afterwards; entries are sent in the order written here.
    static const std::vector<std::pair<std::string_view, std::string_view>> kLive{
        {"ab", "Abkhazian"},
        {"af", "Afrikaans"},
        {"sq", "Albanian"},
        {"am", "Amharic"},
        {"ar", "Arabic"},
        {"an", "Aragonese"},
        {"hy", "Armenian"},
        {"as", "Assamese"},
        {"at", "Asturian"},
        {"az-az", "Azerbaijani"},
        {"eu", "Basque"},
        {"be", "Belarusian"},
        {"bn", "Bengali"},
        {"bs", "Bosnian"},
        {"br", "Breton"},
        {"bg", "Bulgarian"},
        {"my", "Burmese"},
        {"ca", "Catalan"},
        {"ze", "Chinese bilingual"},
        {"zh-ca", "Chinese (Cantonese)"},
        {"zh-cn", "Chinese (simplified)"},
        {"zh-tw", "Chinese (traditional)"},
        {"hr", "Croatian"},
        {"cs", "Czech"},
        {"da", "Danish"},
        {"pr", "Dari"},
        {"nl", "Dutch"},
        {"en", "English"},
        {"eo", "Esperanto"},
        {"et", "Estonian"},
        {"ex", "Extremaduran"},
        {"fi", "Finnish"},
        {"fr", "French"},
        {"gd", "Gaelic"},
        {"gl", "Galician"},
        {"ka", "Georgian"},
        {"de", "German"},
        {"el", "Greek"},
        {"he", "Hebrew"},
        {"hi", "Hindi"},
        {"hu", "Hungarian"},
        {"is", "Icelandic"},
        {"ig", "Igbo"},
        {"id", "Indonesian"},
        {"ia", "Interlingua"},
        {"ga", "Irish"},
        {"it", "Italian"},
        {"ja", "Japanese"},
        {"kn", "Kannada"},
        {"kk", "Kazakh"},
        {"km", "Khmer"},
        {"ko", "Korean"},
        {"ku", "Kurdish"},
        {"lv", "Latvian"},
        {"lt", "Lithuanian"},
        {"lb", "Luxembourgish"},
        {"mk", "Macedonian"},
        {"ms", "Malay"},
        {"ml", "Malayalam"},
        {"ma", "Manipuri"},
        {"mr", "Marathi"},
        {"mn", "Mongolian"},
        {"me", "Montenegrin"},
        {"nv", "Navajo"},
        {"ne", "Nepali"},
        {"se", "Northern Sami"},
        {"no", "Norwegian"},
        {"oc", "Occitan"},
        {"or", "Odia"},
        {"fa", "Persian"},
        {"pl", "Polish"},
        {"pt-pt", "Portuguese"},
        {"pt-br", "Portuguese (BR)"},
        {"pm", "Portuguese (MZ)"},
        {"ps", "Pushto"},
        {"ro", "Romanian"},
        {"ru", "Russian"},
        {"sx", "Santali"},
        {"sr", "Serbian"},
        {"sd", "Sindhi"},
        {"si", "Sinhalese"},
        {"sk", "Slovak"},
        {"sl", "Slovenian"},
        {"so", "Somali"},
        {"az-zb", "South Azerbaijani"},
        {"es", "Spanish"},
        {"sp", "Spanish (EU)"},
        {"ea", "Spanish (LA)"},
        {"sw", "Swahili"},
        {"sv", "Swedish"},
        {"sy", "Syriac"},
        {"tl", "Tagalog"},
        {"ta", "Tamil"},
        {"tt", "Tatar"},
        {"te", "Telugu"},
        {"tm-td", "Tetum"},
        {"th", "Thai"},
        {"tp", "Toki Pona"},
        {"tr", "Turkish"},
        {"tk", "Turkmen"},
        {"uk", "Ukrainian"},
        {"ur", "Urdu"},
        {"uz", "Uzbek"},
        {"vi", "Vietnamese"},
        {"cy", "Welsh"}};
    Json data = Json::array();
    for (const auto& [code, name] : kLive)
        data.push_back({{"language_code", code}, {"language_name", name}});
    return {{"data", data}};
}

// Gives the first problem found: the format, then the numbers in the order they are read, then the
// pairing of the frame rates. A body that is not a JSON object has no keys to find and so yields
// the defaults.
std::variant<DownloadOptions, std::string> ReadDownloadOptions(const Json& body) {
    DownloadOptions options;
    if (const auto it = body.find("sub_format"); it != body.end() && !it->is_null()) {
        if (!it->is_string() ||
            std::find(kFormats.begin(), kFormats.end(), it->get<std::string>()) == kFormats.end())
            return std::string("sub_format must be one of srt, sub, mpl, webvtt, dfxp, txt");
        options.format = it->get<std::string>();
    }
    auto in = Number(body, "in_fps", 1, 1000);
    auto out = Number(body, "out_fps", 1, 1000);
    auto shift = Number(body, "timeshift", -kMaxShiftSeconds, kMaxShiftSeconds);
    for (auto* v : {&in, &out, &shift})
        if (auto* reason = std::get_if<std::string>(v))
            return *reason;
    // Index 0 is certain here, since the loop above has returned for any reason text.
    options.inFps = std::get<0>(in);
    options.outFps = std::get<0>(out);
    // A single rate gives no ratio to scale by, so one without the other is refused.
    if (options.inFps.has_value() != options.outFps.has_value())
        return std::string("in_fps and out_fps go together");
    options.timeshift = std::get<0>(shift).value_or(0.0);
    return options;
}

std::string ConvertSubRip(std::string_view srt, const DownloadOptions& options, double fps) {
    std::vector<Cue> cues = ReadCues(srt);
    // Scaling comes before the shift, so timeshift counts in seconds of the output. With 25 in, 24
    // out and a shift of 1.5, 60000 becomes 62500 and then 64000. A time pushed below zero becomes
    // 0.
    const auto timed = [&](long long ms) {
        double t = static_cast<double>(ms);
        if (options.inFps && options.outFps)
            t = t * *options.inFps / *options.outFps;
        return std::max(0LL, std::llround(t + options.timeshift * 1000));
    };
    for (auto& c : cues) {
        c.start = timed(c.start);
        c.end = timed(c.end);
    }
    std::string out;
    const std::string& f = options.format;
    if (f == "webvtt")
        out = "WEBVTT\n\n";
    else if (f == "dfxp")
        out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<tt xmlns=\"http://www.w3.org/ns/ttml\">\n  <body>\n    <div>\n";
    for (std::size_t k = 0; k < cues.size(); ++k) {
        const Cue& c = cues[k];
        if (f == "sub") {
            // Frame numbers come from the fps argument, not from outFps: 2000 ms at 23.976 is
            // 47.952, written as frame 48.
            out += "{" + std::to_string(std::llround(c.start * fps / 1000)) + "}{" +
                   std::to_string(std::llround(c.end * fps / 1000)) + "}" + Joined(c.lines, "|") +
                   "\r\n";
        } else if (f == "mpl") {
            // Times are in tenths of a second, cut off and not rounded: 12345 ms is written as
            // 123.
            out += "[" + std::to_string(c.start / 100) + "][" + std::to_string(c.end / 100) + "]" +
                   Joined(c.lines, "|") + "\r\n";
        } else if (f == "webvtt") {
            out += Clock(c.start, '.') + " --> " + Clock(c.end, '.') + "\n" +
                   Joined(c.lines, "\n") + "\n\n";
        } else if (f == "dfxp") {
            // Lines are escaped before they are joined; the other way round would turn the <br/>
            // separators into visible text.
            std::vector<std::string> escaped;
            for (const auto& line : c.lines)
                escaped.push_back(EscapedXml(line));
            out += "      <p begin=\"" + Clock(c.start, '.') + "\" end=\"" + Clock(c.end, '.') +
                   "\">" + Joined(escaped, "<br/>") + "</p>\n";
        } else if (f == "txt") {
            out += Joined(c.lines, "\r\n") + "\r\n";
        } else {
            // Handles "srt" and any name not matched above. Cues are numbered afresh from 1, so
            // ones dropped while reading leave no gap, and a blank line precedes each cue but the
            // first.
            out += (k ? "\r\n" : "") + std::to_string(k + 1) + "\r\n" + Clock(c.start, ',') +
                   " --> " + Clock(c.end, ',') + "\r\n" + Joined(c.lines, "\r\n") + "\r\n";
        }
    }
    if (f == "dfxp")
        out += "    </div>\n  </body>\n</tt>\n";
    return out;
}

} // namespace quenmark::test
