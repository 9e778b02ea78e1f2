/*
 * Builds XML-RPC answers by appending text to a string, and reads requests by searching for
 * literal tags rather than parsing XML. A success answer starts with Open, gains members through
 * Member, StringMember or CompactMember, and must end with Close, which adds the last member and
 * the closing tags. Search results go from GeneratedSubtitles or the caller through
 * SubtitleMembers, where values derived from the position are merged with the subtitle's own
 * overrides. Nothing here keeps state between calls, so the same arguments give the same text.
 * Compression and HTTP framing are separate last steps for the caller to apply.
 */
#include "tests/service/XmlRpcFake.h"

#include "tests/support/Deflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>

namespace quenmark::test {

namespace {

// The result is a view into the same text, empty when there is nothing but blanks.
std::string_view SkipBlanks(std::string_view s) {
    // The cast matters because isspace is undefined for negative values, which UTF-8 bytes become
    // where char is signed.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    return s;
}

// Makes one pass and does not look again at what it wrote, so "&amp;lt;" gives "&lt;" and not "<".
// This makes it the exact inverse of EscapeXml. Other entities and numeric references such as
// "&#65;" are copied as they stand.
std::string Unescape(std::string_view s) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> entities{
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}}};
    std::string out;
    out.reserve(s.size());
    // No increment here: the body moves i by the whole entity's length on a match, otherwise by
    // one byte.
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& [name, ch] : entities) {
                if (s.substr(i, name.size()) == name) {
                    out += ch;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += s[i++];
    }
    return out;
}

// Text between `open` and the next `close` after `from`; npos-safe.
std::optional<std::string_view> Between(std::string_view s, std::string_view open,
                                        std::string_view close, std::size_t& from) {
    // Matches the nearest `close`, without counting nested elements of the same name. For
    // "<a>x</a>" from 0, a is 0 and b is 4, so the result is "x" and `from` becomes 8.
    const auto a = s.find(open, from);
    if (a == std::string_view::npos)
        return std::nullopt;
    const auto b = s.find(close, a + open.size());
    if (b == std::string_view::npos)
        return std::nullopt;
    // Moved on success alone, so a caller's loop resumes after this element and a failed search
    // leaves its position unchanged. The returned view borrows from `s`.
    from = b + close.size();
    return s.substr(a + open.size(), b - a - open.size());
}

// The scalar text of the value that starts at `s` (just after "<value>").
std::string ScalarValue(std::string_view s) {
    // Blanks are skipped just to recognise a type tag. Untyped text is taken from `s` below and so
    // keeps its leading blanks.
    const std::string_view rest = SkipBlanks(s);
    for (std::string_view type : {"string", "int", "i4", "i8", "double", "boolean"}) {
        const std::string open = "<" + std::string(type) + ">";
        if (rest.substr(0, open.size()) == open) {
            // A missing end tag is tolerated: the value then runs to the end of the text.
            const auto end = rest.find("</" + std::string(type) + ">");
            return Unescape(rest.substr(open.size(), end == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : end - open.size()));
        }
    }
    // No known type element, so the text up to "</value>" is the value, or the whole rest if that
    // tag is missing.
    const auto end = s.find("</value>");
    return Unescape(s.substr(0, end));
}

// The type element a value starts with ("<int>5</int>" -> "int"); "string"
// for a value with none.
std::string ValueKind(std::string_view head) {
    // Expects leading blanks already removed. A closing tag at once means an empty value, which
    // counts as an untyped string.
    if (!head.starts_with('<') || head.starts_with("</"))
        return "string";
    // For "<int>5</int>" end is 4, so 3 characters from index 1 give "int". Stopping at '/' or a
    // blank also handles "<string/>" and tags with attributes.
    const auto end = head.find_first_of(">/ \t\r\n");
    return std::string(head.substr(1, end == std::string_view::npos ? end : end - 1));
}

bool IsNumber(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Appends to `out`. Only the value is escaped; name and type go in as given, so they must already
// be valid as XML text and element name.
void Member(std::string& out, std::string_view indent, std::string_view name, std::string_view type,
            std::string_view value) {
    out += indent;
    out += "<member>\n";
    out += indent;
    out += "  <name>";
    out += name;
    out += "</name>\n";
    out += indent;
    out += "  <value><";
    out += type;
    out += '>';
    out += EscapeXml(value);
    out += "</";
    out += type;
    out += "></value>\n";
    out += indent;
    out += "</member>\n";
}

void StringMember(std::string& out, std::string_view indent, std::string_view name,
                  std::string_view value) {
    Member(out, indent, name, "string", value);
}

// The service writes a subtitle's members one per line.
void CompactMember(std::string& out, std::string_view name, std::string_view value) {
    out += "           <member><name>";
    out += name;
    out += "</name><value><string>";
    out += EscapeXml(value);
    out += "</string></value></member>\n";
}

// Leaves the struct, value, param, params and methodResponse elements open; Close must end them in
// the reverse order.
std::string Open() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<methodResponse>\n<params>\n"
           " <param>\n  <value>\n   <struct>\n";
}

// Takes the text by value so that callers can move their buffer in and get it back without a copy.
std::string Close(std::string body) {
    Member(body, "    ", "seconds", "double", "0.008");
    body += "   </struct>\n  </value>\n </param>\n</params>\n</methodResponse>\n";
    return body;
}

// Titles with "&", "<", an apostrophe and non-ASCII letters exercise escaping and UTF-8 handling.
// GeneratedSubtitles cycles through them by position.
constexpr std::array<std::string_view, 12> kTitles{"The Shawshank Redemption",
                                                   "Amélie",
                                                   "Tom & Jerry: The Movie",
                                                   "Léon: The Professional",
                                                   "Smörgåsbord <Director's Cut>",
                                                   "Der Untergang",
                                                   "Crouching Tiger, Hidden Dragon",
                                                   "Сталкер",
                                                   "千と千尋の神隠し",
                                                   "La Haine",
                                                   "Ça & Là",
                                                   "Brief Encounter"};
// This table and the next two are parallel: index 2 is "fre", "French" and "fr". Add or reorder
// entries in the three together, or a result's language members will contradict each other.
constexpr std::array<std::string_view, 8> kLanguages{"eng", "hun", "fre", "ger",
                                                     "spa", "rus", "jpn", "por"};
constexpr std::array<std::string_view, 8> kLanguageNames{
    "English", "Hungarian", "French", "German", "Spanish", "Russian", "Japanese", "Portuguese"};
constexpr std::array<std::string_view, 8> kIso639{"en", "hu", "fr", "de", "es", "ru", "ja", "pt"};

// Fills from the right, lowest digit first. Extra width becomes leading zeros, so 32 digits of a
// 64-bit value start with 16 zeros; too few digits drop the high part, as 0x1af in 2 digits gives
// "af".
std::string Hex(std::uint64_t v, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[static_cast<std::size_t>(i)] = kDigits[v & 15];
    return s;
}

// The SplitMix64 mixing step: neighbouring positions give unrelated-looking numbers, yet the same
// input repeats its output. Overflow is intended and well defined, as the arithmetic is unsigned.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// All members of one subtitle in the real service's order, before overrides.
std::vector<std::pair<std::string, std::string>> AllMembers(const Subtitle& s, std::size_t i) {
    // The varied values below come from r, so a subtitle's derived members change if it moves to
    // another position.
    const std::uint64_t r = Mix(i);
    const std::string n = std::to_string(i);
    const std::string idFile = std::to_string(1950000000 + i);
    // GeneratedSubtitles puts this same number in ZipDownloadLink, so id and link agree as long as
    // a generated subtitle keeps its index.
    const std::string idSub = std::to_string(8800000 + i);
    // Ranges from 700000000 to 3699999999, so some sizes do not fit a signed 32-bit integer.
    const std::string size = std::to_string(700000000 + (r % 3000000000ULL));
    const std::string lang(kLanguages[i % kLanguages.size()]);
    // The fixed leading digits keep each field two digits wide and in range without padding. With
    // r = 5 the parts join to "2015-06-15 15:25:35".
    const std::string date = "20" + std::to_string(10 + r % 14) + "-0" + std::to_string(1 + r % 9) +
                             "-1" + std::to_string(r % 10) + " 1" + std::to_string(r % 10) + ":2" +
                             std::to_string(r % 10) + ":3" + std::to_string(r % 10);
    const std::string file = s.MovieReleaseName + ".srt";
    // The list order is the order in the answer. Members that belong together test the same bit:
    // for odd r, UserID is 0 and both UserNickName and UserRank are empty.
    return {
        {"MatchedBy", "moviehash"},
        {"IDSubMovieFile", std::to_string(3400000 + i)},
        {"MovieHash", Hex(r, 16)},
        {"MovieByteSize", size},
        {"MovieTimeMS", std::to_string(5400000 + r % 3600000)},
        {"IDSubtitleFile", idFile},
        {"SubFileName", file},
        {"SubActualCD", "1"},
        {"SubSize", std::to_string(40000 + r % 80000)},
        {"SubHash", Hex(Mix(r), 32)},
        {"SubLastTS", "01:52:3" + std::to_string(r % 10)},
        {"SubTSGroup", std::to_string(1 + r % 5)},
        {"InfoReleaseGroup", "QNMK"},
        {"InfoFormat", (r & 1) ? "web" : "bluray"},
        {"InfoOther", ""},
        {"IDSubtitle", idSub},
        {"UserID", std::to_string(r % 2 ? 0 : 100000 + r % 900000)},
        {"SubLanguageID", lang},
        {"SubFormat", "srt"},
        {"SubSumCD", "1"},
        {"SubAuthorComment", (r % 3 == 0) ? "Synced & corrected <by hand>" : ""},
        {"SubAddDate", date},
        {"SubBad", "0"},
        {"SubRating", std::to_string(r % 10) + ".0"},
        {"SubSumVotes", std::to_string(r % 40)},
        {"SubDownloadsCnt", s.SubDownloadsCnt},
        {"MovieReleaseName", s.MovieReleaseName},
        {"MovieFPS", "23.976"},
        {"IDMovie", std::to_string(10000 + i % 5000)},
        {"IDMovieImdb", s.IDMovieImdb},
        {"MovieName", s.MovieName},
        {"MovieNameEng", ""},
        {"MovieYear", s.MovieYear},
        {"MovieImdbRating", std::to_string(5 + r % 5) + "." + std::to_string(r % 10)},
        {"SubFeatured", "0"},
        {"UserNickName", (r % 2) ? "" : "sub_maker_" + n},
        {"SubTranslator", ""},
        {"ISO639", s.ISO639},
        {"LanguageName", std::string(kLanguageNames[i % kLanguageNames.size()])},
        {"SubComments", std::to_string(r % 4)},
        {"SubHearingImpaired", (r % 5 == 0) ? "1" : "0"},
        {"UserRank", (r % 2) ? "" : "trusted"},
        {"SeriesSeason", "0"},
        {"SeriesEpisode", "0"},
        {"MovieKind", "movie"},
        {"SubHD", (r & 2) ? "1" : "0"},
        {"SeriesIMDBParent", "0"},
        {"SubEncoding", "UTF-8"},
        {"SubAutoTranslation", "0"},
        {"SubForeignPartsOnly", "0"},
        {"SubFromTrusted", (r % 7 == 0) ? "1" : "0"},
        {"QueryCached", "1"},
        {"SubTSGroupHash", Hex(Mix(r + 1), 32)},
        {"SubDownloadLink", "https://dl.example.org/en/download/src-api/vrf-" + Hex(r, 10) +
                                "/filead/" + idFile + ".gz"},
        {"ZipDownloadLink", s.ZipDownloadLink},
        {"SubtitlesLink", "https://www.example.org/en/subtitles/" + idSub + "/sid-" + Hex(r, 20)},
        {"QueryNumber", "0"},
        {"Score", std::to_string(10 + r % 10) + "." + std::to_string(r % 100)},
    };
}

} // namespace

// The first match wins when a name was sent twice. A member sent empty returns an empty string,
// which differs from nullopt.
std::optional<std::string> RecordedCall::Member(std::string_view name) const {
    for (const auto& [n, v] : members)
        if (n == name)
            return v;
    return std::nullopt;
}

// For "<param><value><string>abc</string></value></param>" the inner text starts at "<string>", so
// kinds gets "string" and params gets "abc".
RecordedCall ParseCall(std::string_view body) {
    RecordedCall call;
    std::size_t pos = 0;
    if (auto name = Between(body, "<methodName>", "</methodName>", pos))
        call.method = Unescape(*name);
    // Params are looked for after the method name, or from the start of the body when there was
    // none, because pos then stays 0.
    std::size_t at = pos;
    bool haveStruct = false;
    while (auto param = Between(body, "<param>", "</param>", at)) {
        const auto valueAt = param->find("<value>");
        // A param without a value still takes an empty slot in both lists, so params[n] and
        // kinds[n] describe the same param.
        if (valueAt == std::string_view::npos) {
            call.params.emplace_back();
            call.kinds.emplace_back();
            continue;
        }
        const std::string_view inner = param->substr(valueAt + 7);
        const std::string_view head = SkipBlanks(inner);
        call.kinds.push_back(ValueKind(head));
        // Passes `inner` rather than `head` to ScalarValue, so an untyped string keeps its leading
        // blanks.
        if (head.substr(0, 7) != "<struct" && head.substr(0, 6) != "<array") {
            call.params.push_back(ScalarValue(inner));
            continue;
        }
        call.params.emplace_back();
        // Just the first struct or array param supplies members; later ones still hold their place
        // in params and kinds.
        if (haveStruct)
            continue;
        haveStruct = true;
        std::size_t m = 0;
        while (auto member = Between(*param, "<member>", "</member>", m)) {
            std::size_t k = 0;
            // Moves k past "</name>", so the value search below starts after the name.
            auto memberName = Between(*member, "<name>", "</name>", k);
            const auto v = member->find("<value>", k);
            // An incomplete member is dropped and reading goes on with the next one.
            if (!memberName || v == std::string_view::npos)
                continue;
            call.members.emplace_back(Unescape(*memberName), ScalarValue(member->substr(v + 7)));
        }
    }
    return call;
}

// Works byte by byte, so UTF-8 sequences pass unchanged and the ampersands it inserts are not
// escaped again.
std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string MakeLogInAnswer(const FakeConfig& config) {
    std::string out = Open();
    // A refusal takes precedence: logInStatus is ignored and the token member is absent, not
    // empty.
    if (config.refuseLogIn) {
        StringMember(out, "    ", "status", "401 Unauthorized");
    } else {
        StringMember(out, "    ", "token", config.token);
        StringMember(out, "    ", "status", config.logInStatus);
    }
    return Close(std::move(out));
}

std::string MakeNoOperationAnswer(const FakeConfig& config) {
    std::string out = Open();
    StringMember(out, "    ", "status", "200 OK");
    // Without downloadLimits the whole struct is left out, and a set downloadQuota then has no
    // effect.
    if (config.downloadLimits) {
        const DownloadLimits& d = *config.downloadLimits;
        out += "    <member>\n      <name>download_limits</name>\n      <value>\n       <struct>\n";
        // The first pair spells out its type so that the others can be plain braces. With the
        // default limits, client_ip and limit_check_by become strings and the other three become
        // ints.
        for (const auto& [name, value] :
             {std::pair<std::string_view, std::string_view>{"client_ip", d.client_ip},
              {"client_24h_download_limit", d.client_24h_download_limit},
              {"client_24h_download_count", d.client_24h_download_count},
              {"limit_check_by", d.limit_check_by},
              {"user_id", d.user_id}})
            Member(out, "        ", name, IsNumber(value) ? "int" : "string", value);
        // Tests whether a quota is set, not its value, so a quota of 0 is still sent.
        if (config.downloadQuota)
            Member(out, "        ", "client_download_quota", "int",
                   std::to_string(*config.downloadQuota));
        out += "       </struct>\n      </value>\n    </member>\n";
    }
    return Close(std::move(out));
}

std::string MakeLogOutAnswer() {
    return MakeStatusAnswer("200 OK");
}

std::string MakeStatusAnswer(std::string_view status) {
    std::string out = Open();
    StringMember(out, "    ", "status", status);
    return Close(std::move(out));
}

// `data` has a different type here than in MakeSearchAnswer, which writes an empty array for an
// empty list. The caller has to pick this answer itself.
std::string MakeNothingFoundAnswer() {
    std::string out = Open();
    StringMember(out, "    ", "status", "200 OK");
    Member(out, "    ", "data", "boolean", "0");
    return Close(std::move(out));
}

// Does not use Open and Close, because a fault takes the place of params in the response and
// carries no "seconds" member.
std::string MakeFaultAnswer(int code, std::string_view text) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<methodResponse>\n<fault>\n"
                      " <value>\n  <struct>\n";
    Member(out, "   ", "faultCode", "int", std::to_string(code));
    StringMember(out, "   ", "faultString", text);
    out += "  </struct>\n </value>\n</fault>\n</methodResponse>\n";
    return out;
}

// Each entry depends on its index alone, so a shorter list is a prefix of a longer one.
std::vector<Subtitle> GeneratedSubtitles(std::size_t count) {
    std::vector<Subtitle> subs;
    subs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t r = Mix(i);
        Subtitle s;
        s.MovieName = std::string(kTitles[i % kTitles.size()]);
        // Stays within 1950 to 2023: for i = 11, 77 % 74 is 3, giving 1953.
        s.MovieYear = std::to_string(1950 + (i * 7) % 74);
        s.ISO639 = std::string(kIso639[i % kIso639.size()]);
        s.SubDownloadsCnt = std::to_string(r % 250000);
        // Tied to the title index, so a repeated title keeps its id: entries 1 and 13 both get
        // 112178.
        s.IDMovieImdb = std::to_string(111161 + (i % kTitles.size()) * 1017);
        s.ZipDownloadLink = "https://dl.example.org/en/download/sub/" + std::to_string(8800000 + i);
        s.MovieReleaseName =
            s.MovieName + (i % 3 == 0 ? " 1080p BluRay x264 & Extras" : ".720p.WEB-DL") + "-QNMK";
        subs.push_back(std::move(s));
    }
    return subs;
}

std::vector<std::pair<std::string, std::string>> SubtitleMembers(const Subtitle& s,
                                                                 std::size_t position) {
    auto members = AllMembers(s, position);
    for (const auto& [name, value] : s.Others) {
        // An override replaces the value in place and keeps the order; an unknown name goes to the
        // end. Appended members are searched too, so the last of several overrides for one name
        // wins.
        auto it = std::find_if(members.begin(), members.end(),
                               [&](const auto& m) { return m.first == name; });
        if (it != members.end())
            it->second = value;
        else
            members.emplace_back(name, value);
    }
    // Runs after the overrides, so Omit beats Others when both name the same member.
    std::erase_if(members, [&](const auto& m) {
        return std::find(s.Omit.begin(), s.Omit.end(), m.first) != s.Omit.end();
    });
    return members;
}

std::string MakeSearchAnswer(const std::vector<Subtitle>& subtitles, std::string_view status) {
    std::string out = Open();
    // An estimate to avoid repeated reallocation while appending; a longer answer still grows as
    // needed.
    out.reserve(out.size() + subtitles.size() * 5200 + 512);
    StringMember(out, "    ", "status", status);
    out += "    <member>\n      <name>data</name>\n      <value>\n       <array>\n        <data>\n";
    for (std::size_t i = 0; i < subtitles.size(); ++i) {
        out += "         <value>\n          <struct>\n";
        // The index passed here decides the derived values, so SubtitleMembers must get the same
        // index elsewhere to match this answer.
        for (const auto& [name, value] : SubtitleMembers(subtitles[i], i))
            CompactMember(out, name, value);
        out += "          </struct>\n         </value>\n";
    }
    out += "        </data>\n       </array>\n      </value>\n    </member>\n";
    return Close(std::move(out));
}

std::string MakeSearchAnswer(std::size_t count, std::string_view status) {
    return MakeSearchAnswer(GeneratedSubtitles(count), status);
}

std::string Gzip(std::string_view data) {
    // In zlib's window-bits convention, adding 16 selects the gzip header and trailer.
    return Deflate(data, 16 + MAX_WBITS);
}

std::string RawDeflate(std::string_view data) {
    // A negative window size makes zlib write the bare stream, with no header or checksum.
    return Deflate(data, -MAX_WBITS);
}

// `gzipped` affects the headers alone. The body is sent as given, so pass it through Gzip first
// when the flag is true.
std::string HttpResponse(int status, std::string_view reason, std::string_view body, bool gzipped) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out += "Date: Sat, 14 Jun 2025 10:00:00 GMT\r\nServer: Apache\r\n";
    out += "Content-Type: text/xml; charset=utf-8\r\n";
    if (gzipped)
        out += "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n";
    // Counts the bytes of the body as passed in, thus the compressed size for a gzip body. The
    // empty line after it ends the headers.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

} // namespace quenmark::test
