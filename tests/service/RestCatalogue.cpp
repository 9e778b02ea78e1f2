/*
 * Supplies the subtitle records of the test service's REST face and answers searches over them in
 * JSON. Records come from a generator or from recorded answers, and Completed fills in what they
 * leave empty. Search checks the parameters, filters with Matches, puts hash matches first, cuts
 * out one page and has SubtitleJson write each record. It doesn't call Completed itself, so
 * records have to be completed before if their empty fields matter. Nothing here changes shared
 * state: a result depends on the arguments and, for recorded data, on the file read.
 */
#include "tests/service/RestCatalogue.h"

#include "tests/service/HttpMessage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace quenmark::test {

namespace {

using Json = nlohmann::ordered_json;

// GeneratedRestSubtitles picks titles by index modulo the array's size and derives the IMDb id
// from the same index, so reordering changes both. Accents, other scripts, an ampersand and angle
// brackets exercise escaping and SearchWords.
constexpr std::array<std::string_view, 10> kTitles{"Night Harbour",
                                                   "Amélie",
                                                   "Tom & Jerry: The Movie",
                                                   "Léon: The Professional",
                                                   "Smörgåsbord <Director's Cut>",
                                                   "Der Untergang",
                                                   "Сталкер",
                                                   "千と千尋の神隠し",
                                                   "La Haine",
                                                   "Brief Encounter"};
// With 8 languages against 10 titles the pairs repeat after 40 records. The first title meets en,
// de, pt-BR and zh-CN, at records 0, 10, 20 and 30.
constexpr std::array<std::string_view, 8> kLanguages{"en",    "fr", "de",    "hu",
                                                     "pt-BR", "es", "zh-CN", "ru"};

// The parameters a search understands; anything else is refused.
const std::set<std::string> kKnown{"ai_translated",
                                   "episode_number",
                                   "foreign_parts_only",
                                   "hearing_impaired",
                                   "id",
                                   "imdb_id",
                                   "languages",
                                   "machine_translated",
                                   "moviehash",
                                   "moviehash_match",
                                   "order_by",
                                   "order_direction",
                                   "page",
                                   "parent_feature_id",
                                   "parent_imdb_id",
                                   "parent_tmdb_id",
                                   "query",
                                   "season_number",
                                   "tmdb_id",
                                   "trusted_sources",
                                   "type",
                                   "uploader_id",
                                   "year"};

// An empty string isn't a number here, and neither is one with a sign or a blank. Callers use this
// before std::stoll, which would throw on text without digits.
bool IsDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Working byte by byte is fine for UTF-8, since a space byte can't occur inside a longer
// character. "Night Harbour" becomes "Night.Harbour".
std::string Dotted(std::string_view text) {
    std::string out;
    for (char c : text)
        out += (c == ' ') ? '.' : c;
    return out;
}

// Objects present on both sides are merged member by member; other values replace the old one
// whole, arrays included. A null in the patch is stored as null and doesn't delete the member,
// which is what Remove is for.
void MergeInto(Json& target, const Json& patch) {
    for (const auto& [key, value] : patch.items()) {
        if (value.is_object() && target.contains(key) && target[key].is_object())
            MergeInto(target[key], value);
        else
            target[key] = value;
    }
}

// Takes a JSON pointer such as "/feature_details/year". One that leads nowhere is ignored, and so
// is the empty pointer, because the root has no parent to be erased from.
void Remove(Json& target, const std::string& pointer) {
    const Json::json_pointer ptr(pointer);
    if (ptr.empty() || !target.contains(ptr))
        return;
    // The parent decides how to erase: by key in an object, by number in an array. Erasing from an
    // array moves later elements down, so a second pointer into the same array sees the new
    // positions.
    Json& parent = target[ptr.parent_pointer()];
    if (parent.is_object())
        parent.erase(ptr.back());
    else if (parent.is_array())
        parent.erase(static_cast<std::size_t>(std::stoul(ptr.back())));
}

// Turns a filter's text and a record's flag into keep or drop. With no mode given, unflagged
// records stay and flagged ones depend on includeByDefault.
bool Wanted(const std::string& mode, bool flag, bool includeByDefault) {
    if (mode == "only")
        return flag;
    if (mode == "exclude")
        return !flag;
    if (mode == "include")
        return true;
    return includeByDefault || !flag;
}

// An absent parameter and an empty one look the same to the caller, and the filters in Matches
// treat both as not set.
std::string Param(const std::map<std::string, std::string>& params, const std::string& name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Every filter that is set must accept the record. Relies on Search having checked the values
// first, since the number conversion below would throw on other text.
bool Matches(const RestSubtitle& s, const std::map<std::string, std::string>& params) {
    const std::string languages = Param(params, "languages");
    if (!languages.empty()) {
        // The record's code is lower-cased but the list is compared as sent, so "pt-br" finds a
        // pt-BR record and "pt-BR" doesn't.
        const std::string own = AsciiLower(s.language);
        bool found = false;
        std::size_t from = 0;
        // Walks the comma-separated list. For "en,fr" the pieces start at 0 and 3; after the last
        // one `from` is 6, past the length of 5, and the loop ends.
        while (from <= languages.size() && !found) {
            auto comma = languages.find(',', from);
            if (comma == std::string::npos)
                comma = languages.size();
            found = languages.substr(from, comma - from) == own;
            from = comma + 1;
        }
        if (!found)
            return false;
    }
    // An unset number accepts the record. Digits alone, at most 12 of them, get through Search, so
    // the value fits the 64-bit result of std::stoll.
    const auto number = [&](const char* name, std::int64_t own) {
        const std::string v = Param(params, name);
        return v.empty() || std::stoll(v) == own;
    };
    // A show's id finds its episodes only.
    if (!Param(params, "parent_imdb_id").empty() && s.feature_type != "Episode")
        return false;
    if (!number("imdb_id", s.imdb_id) || !number("parent_imdb_id", s.parent_imdb_id) ||
        !number("season_number", s.season_number) || !number("episode_number", s.episode_number) ||
        !number("year", s.year))
        return false;
    // "all" and an unset type fall through both tests and leave the record in.
    const std::string type = Param(params, "type");
    if ((type == "movie" && s.feature_type != "Movie") ||
        (type == "episode" && s.feature_type != "Episode"))
        return false;
    // The last argument is what happens without the parameter: machine-translated records are left
    // out unless "include" is sent, while the other four flags don't narrow the result by default.
    if (!Wanted(Param(params, "hearing_impaired"), s.hearing_impaired, true) ||
        !Wanted(Param(params, "foreign_parts_only"), s.foreign_parts_only, true) ||
        !Wanted(Param(params, "machine_translated"), s.machine_translated, false) ||
        !Wanted(Param(params, "ai_translated"), s.ai_translated, true) ||
        !Wanted(Param(params, "trusted_sources"), s.from_trusted, true))
        return false;
    const std::string query = Param(params, "query");
    if (!query.empty()) {
        // The query matches when each of its words occurs somewhere in these four fields, in
        // whatever order. Whole words count: "harbour night" finds "Night Harbour", "harb"
        // doesn't.
        const auto have =
            SearchWords(s.title + " " + s.parent_title + " " + s.movie_name + " " + s.release);
        for (const auto& word : SearchWords(query))
            if (!have.contains(word))
                return false;
    }
    return true;
}

// The lower-case form of a UTF-8 letter of Latin-1 or Cyrillic, without its
// accent ("É" -> "e", "Б" -> "б"); other characters as they are.
std::string Folded(char32_t c) {
    // One row of 32 serves both cases, as the small letters lie 32 above the capitals: É is U+00C9
    // and é is U+00E9, and both give index 9, "e". The slash stands at the places of the
    // multiplication and division signs, which the condition below keeps out.
    static constexpr std::string_view kLatin1 = "aaaaaaaceeeeiiiidnooooo/ouuuuyts"; // U+00C0..
    if (c >= 'A' && c <= 'Z')
        return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7)
        return std::string(1, kLatin1[(c - 0xC0) % 32]);
    // The main Cyrillic capitals lie 0x20 below their small letters and the row from U+0400 lies
    // 0x50 below, so U+0411 becomes U+0431 and U+0401 becomes U+0451.
    if (c >= 0x410 && c <= 0x42F)
        c += 0x20;
    else if (c >= 0x400 && c <= 0x40F)
        c += 0x50;
    if (c < 0x80)
        return std::string(1, static_cast<char>(c));
    // Encodes the code point as UTF-8 again. U+0431 gives the bytes D0 B1.
    if (c < 0x800)
        return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    // Three bytes reach up to U+FFFF, which covers what SearchWords decodes.
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

} // namespace

// Splits text into a set of folded words, so repeats count once. Query and record both go through
// here, which is what makes "leon" find "Léon: The Professional": its words are "leon", "the" and
// "professional".
std::set<std::string> SearchWords(std::string_view text) {
    std::set<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t code = c;
        std::size_t length = 1;
        // A longer character is decoded only when its remaining bytes are there; a sequence cut
        // off at the end stays at length 1. The bytes C3 A9 give 0xC0 | 0x29 = 0xE9, which is é.
        if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size()) {
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            length = 2;
        } else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size()) {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            length = 3;
        }
        // isalnum decides for ASCII. Above that, code points from U+00C0 count as letters except
        // the multiplication and division signs; the lower ones, such as the guillemets, separate
        // words.
        const bool letter = std::isalnum(c) || (c >= 0x80 && code != 0xAB && code != 0xBB &&
                                                code != 0xD7 && code != 0xF7 && code >= 0xC0);
        if (letter && length == 1 && c >= 0x80) {
            word += static_cast<char>(c); // a stray byte stays part of the word
        } else if (letter) {
            // From U+3000 on the bytes are copied unfolded. Japanese text without blanks therefore
            // forms one long word, and a query has to give the whole of it.
            word +=
                length == 3 && code >= 0x3000 ? std::string(text.substr(i, length)) : Folded(code);
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
        i += length;
    }
    // A word that runs to the end of the text has met no separator to store it.
    if (!word.empty())
        words.insert(word);
    return words;
}

// Works on its own copy and fills just the empty fields, so values set by a test survive. The
// order counts: the file name is built from the release, and the content from the file name.
// `position` keeps the made-up ids apart.
RestSubtitle Completed(RestSubtitle s, std::size_t position) {
    if (s.subtitle_id.empty())
        s.subtitle_id = std::to_string(900001 + position);
    if (s.release.empty())
        s.release = Dotted(s.title) + "." + std::to_string(s.year) + ".1080p.BluRay.x264-GRP";
    if (s.movie_name.empty()) {
        if (s.feature_type == "Episode") {
            char code[32];
            // Record 3 of the generator becomes "Harbour Lights - S01E04  Léon: The Professional",
            // with two blanks before the title. The buffer holds even two full-length ints.
            std::snprintf(code, sizeof code, " - S%02dE%02d  ", s.season_number, s.episode_number);
            s.movie_name = s.parent_title + code + s.title;
        } else {
            s.movie_name = std::to_string(s.year) + " - " + s.title;
        }
    }
    if (s.url.empty())
        s.url = "https://www.opensubtitles.com/" + AsciiLower(s.language) + "/subtitles/legacy/" +
                std::to_string(8100001 + position);
    // Ensures at least one file per record; the loop below then gives the empty one its id, name
    // and content.
    if (s.files.empty())
        s.files.push_back({});
    for (std::size_t k = 0; k < s.files.size(); ++k) {
        RestFile& f = s.files[k];
        // First files and further files have separate number ranges. At position 37 the first file
        // gets 5500038 and the second, with k = 1, 6600001 + 370 + 1 = 6600372. The step of 10
        // keeps neighbours apart for up to ten further files.
        if (f.file_id == 0)
            f.file_id = static_cast<std::int64_t>(k == 0 ? 5500001 + position
                                                         : 6600001 + position * 10 + k);
        if (f.file_name.empty())
            f.file_name =
                s.release + "." + s.language + (k == 0 ? "" : ".cd" + std::to_string(k + 1));
        // Two cues, the second showing the file's name, so that downloads of different files can
        // be told apart by their text.
        if (f.content.empty())
            f.content = "1\r\n00:00:01,000 --> 00:00:04,000\r\n" + s.title + " (" + s.language +
                        ")\r\n\r\n2\r\n00:00:05,000 --> 00:00:08,000\r\n" + f.file_name + "\r\n";
    }
    return s;
}

// A recorded item is returned exactly as it was: the hash arguments, the overrides and the
// omissions have no effect on it.
Json SubtitleJson(const RestSubtitle& s, bool hashSent, bool matched) {
    if (s.rawItem)
        return *s.rawItem;
    // For an id made by Completed this equals the number at the end of its url: "900001" gives
    // 7200000 + 900001 = 8100001. An id that isn't all digits gives 0 rather than an exception.
    const std::int64_t legacy = IsDigits(s.subtitle_id) ? 7200000 + std::stoll(s.subtitle_id) : 0;
    std::string slug = AsciiLower(s.release);
    std::replace(slug.begin(), slug.end(), '.', '-');
    std::replace(slug.begin(), slug.end(), ' ', '-');
    // The feature ids are computed from the IMDb id, so records of one film agree on them: 111161
    // gives feature 711161 and tmdb 111172. An IMDb id of 0 means none and is written as null.
    Json feature = {{"feature_id", 700000 + s.imdb_id % 100000},
                    {"feature_type", s.feature_type},
                    {"year", s.year},
                    {"title", s.title},
                    {"movie_name", s.movie_name},
                    {"imdb_id", s.imdb_id == 0 ? Json(nullptr) : Json(s.imdb_id)},
                    {"tmdb_id", s.imdb_id % 900000 + 11}};
    // The season, episode and parent members appear for episodes alone; a movie lacks them
    // altogether instead of carrying zeros.
    if (s.feature_type == "Episode") {
        feature["season_number"] = s.season_number;
        feature["episode_number"] = s.episode_number;
        feature["parent_imdb_id"] = s.parent_imdb_id;
        feature["parent_title"] = s.parent_title;
        feature["parent_tmdb_id"] = s.parent_imdb_id % 900000 + 11;
        feature["parent_feature_id"] = 600000 + s.parent_imdb_id % 100000;
    }
    // A file's content is left out of the listing; just its id, disc number and name are shown.
    Json files = Json::array();
    for (const auto& f : s.files)
        files.push_back(
            {{"file_id", f.file_id}, {"cd_number", f.cd_number}, {"file_name", f.file_name}});
    Json a = {
        {"subtitle_id", s.subtitle_id},
        {"language", s.language},
        {"download_count", s.download_count},
        {"new_download_count", s.download_count / 70},
        {"hearing_impaired", s.hearing_impaired},
        {"hd", s.hd},
        {"fps", s.fps},
        {"votes", 0},
        {"ratings", s.ratings},
        {"from_trusted", s.from_trusted},
        {"foreign_parts_only", s.foreign_parts_only},
        {"upload_date", s.upload_date},
        {"ai_translated", s.ai_translated},
        {"machine_translated", s.machine_translated},
        {"nb_cd", s.files.size()},
        {"slug", slug},
        {"release", s.release},
        {"comments", ""},
        {"legacy_subtitle_id", legacy},
        {"legacy_uploader_id", 0},
        {"uploader",
         {{"uploader_id", 4242}, {"name", s.uploader_name}, {"rank", "Trusted member"}}},
        {"feature_details", feature},
        {"url", s.url},
        {"related_links",
         Json::array({{{"label", "All subtitles for " + s.title},
                       {"url", "https://www.opensubtitles.com/en/movies/" + slug},
                       {"img_url", "https://s9.opensubtitles.com/features/0/0/1/" +
                                       std::to_string(700000 + s.imdb_id % 100000) + ".jpg"}}})},
        {"files", files},
        {"file_hashes", s.moviehash.empty() ? Json::array() : Json::array({s.moviehash})}};
    // The member exists only when the search carried a hash, so its absence differs from false.
    if (hashSent)
        a["moviehash_match"] = matched;
    // Overrides go in before omissions, so a pointer in `omit` can also take out something the
    // override added.
    MergeInto(a, s.attributesOverride);
    for (const auto& pointer : s.omit)
        Remove(a, pointer);
    return {{"id", s.subtitle_id}, {"type", "subtitle"}, {"attributes", a}};
}

// Each record depends on its index alone, not on `count`: a longer catalogue begins with the same
// records as a shorter one. Ids, releases and most file names are left empty for Completed.
std::vector<RestSubtitle> GeneratedRestSubtitles(std::size_t count) {
    std::vector<RestSubtitle> subs;
    subs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        RestSubtitle s;
        s.language = std::string(kLanguages[i % kLanguages.size()]);
        // The multiplier scatters the counts over 0 to 249999, so they don't rise with the index:
        // record 31 has 245489 and record 32 has 3408.
        s.download_count = static_cast<std::int64_t>((i * 7919) % 250000);
        s.hearing_impaired = i % 5 == 0;
        s.hd = i % 2 == 0;
        s.ratings = static_cast<double>(i % 10);
        s.from_trusted = i % 7 == 0;
        s.title = std::string(kTitles[i % kTitles.size()]);
        // Years run from 1950 to 2023; record 11 gets 1950 + 77 % 74 = 1953.
        s.year = static_cast<int>(1950 + (i * 7) % 74);
        s.imdb_id = static_cast<std::int64_t>(111161 + (i % kTitles.size()) * 1017);
        // The shapes of recorded answers: file names with no extension or a
        // part that only looks like one, a subtitle in several files, a
        // feature with no IMDb id.
        std::string stem;
        // Drops ASCII punctuation and blanks but keeps bytes from 0x80 up, so UTF-8 letters stay
        // whole. "Tom & Jerry: The Movie" becomes "tomjerrythemovie".
        for (const unsigned char c : s.title)
            if (std::isalnum(c) || c >= 0x80)
                stem += static_cast<char>(std::tolower(c));
        if (i % 6 == 1)
            s.files = {RestFile{0, "exq-" + stem + "-1080p.idx.mkv", 1, ""}};
        else if (i % 6 == 3)
            s.files = {RestFile{0, s.title + ".Full - " + s.language, 1, ""}};
        // Record 37 also meets the i % 6 == 1 case above, hence the clear. The number of files
        // grows from 2 to 9 with each hundred: 2 for record 37, 3 for record 137.
        if (i % 100 == 37) {
            s.files.clear();
            const std::size_t count = 2 + (i / 100) % 8;
            for (std::size_t k = 0; k < count; ++k)
                s.files.push_back(
                    RestFile{0, stem + ".cd" + std::to_string(k + 1), static_cast<int>(k + 1), ""});
        }
        // Every fourth record is an episode of one and the same show. The 5000000 keeps its IMDb
        // id different from that of the movie records with the same title.
        if (i % 4 == 3) {
            s.feature_type = "Episode";
            s.parent_title = "Harbour Lights";
            s.parent_imdb_id = 7654321;
            s.season_number = static_cast<int>(1 + i % 3);
            s.episode_number = static_cast<int>(1 + i % 12);
            s.imdb_id += 5000000;
        }
        // Must follow the addition above, or the id would end up as 5000000. An index ending this
        // way is also 3 modulo 4, so the records without an id are all episodes.
        if (i % 20 == 19)
            s.imdb_id = 0;
        subs.push_back(std::move(s));
    }
    return subs;
}

std::string RestSamplesFolder() {
    return QUENMARK_REST_SAMPLES;
}

// Throws when the file can't be opened, and the parser throws on malformed JSON, so a broken
// sample stops the test instead of giving an empty catalogue. The ordered type keeps members in
// file order.
nlohmann::ordered_json RecordedAnswer(const std::string& name) {
    const std::string path = RestSamplesFolder() + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// Keeps the whole recorded item for output and copies single fields out of it for the filters in
// Matches to work on.
std::vector<RestSubtitle> RecordedRestSubtitles(const std::string& name) {
    // The three readers give 0, "" or false for a member that is missing, null or of another type.
    // A recorded "imdb_id": null thus becomes 0, the same mark for "none" that SubtitleJson uses.
    const auto number = [](const Json& object, const char* member) -> std::int64_t {
        const auto it = object.find(member);
        return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    const auto text = [](const Json& object, const char* member) {
        const auto it = object.find(member);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto flag = [](const Json& object, const char* member) {
        const auto it = object.find(member);
        return it != object.end() && it->is_boolean() && it->get<bool>();
    };
    std::vector<RestSubtitle> subtitles;
    const Json answer = RecordedAnswer(name);
    // The containers are read with at(), which throws when one is missing: a sample without them
    // isn't a search answer.
    for (const Json& item : answer.at("data")) {
        const Json& a = item.at("attributes");
        const Json& f = a.at("feature_details");
        RestSubtitle s;
        s.rawItem = item;
        s.subtitle_id = text(a, "subtitle_id");
        s.language = text(a, "language");
        s.download_count = number(a, "download_count");
        s.hearing_impaired = flag(a, "hearing_impaired");
        s.from_trusted = flag(a, "from_trusted");
        s.foreign_parts_only = flag(a, "foreign_parts_only");
        s.ai_translated = flag(a, "ai_translated");
        s.machine_translated = flag(a, "machine_translated");
        s.release = text(a, "release");
        s.url = text(a, "url");
        s.feature_type = text(f, "feature_type");
        s.year = static_cast<int>(number(f, "year"));
        s.title = text(f, "title");
        s.movie_name = text(f, "movie_name");
        s.imdb_id = number(f, "imdb_id");
        s.season_number = static_cast<int>(number(f, "season_number"));
        s.episode_number = static_cast<int>(number(f, "episode_number"));
        s.parent_title = text(f, "parent_title");
        s.parent_imdb_id = number(f, "parent_imdb_id");
        // Recorded listings carry no file text, so the content stays empty until Completed writes
        // some.
        for (const Json& file : a.at("files"))
            s.files.push_back(RestFile{number(file, "file_id"), text(file, "file_name"),
                                       static_cast<int>(number(file, "cd_number")), ""});
        subtitles.push_back(std::move(s));
    }
    return subtitles;
}

// Parameters are checked before the catalogue is touched, in the map's alphabetical order, and the
// first bad one decides the error. With `everything` set the filters are skipped, but the checks
// still apply.
SearchResult Search(const std::vector<RestSubtitle>& all,
                    const std::map<std::string, std::string>& params, bool everything) {
    for (const auto& [name, value] : params) {
        if (!kKnown.contains(name))
            return {400, {{"errors", {"Unknown parameter: " + name}}, {"status", 400}}};
        static const std::set<std::string> numbers{"episode_number",
                                                   "id",
                                                   "imdb_id",
                                                   "page",
                                                   "parent_feature_id",
                                                   "parent_imdb_id",
                                                   "parent_tmdb_id",
                                                   "season_number",
                                                   "tmdb_id",
                                                   "uploader_id",
                                                   "year"};
        // Twelve digits at most keep the later conversions well inside 64 bits. An empty value is
        // refused too, as IsDigits rejects it.
        if (numbers.contains(name) && (!IsDigits(value) || value.size() > 12))
            return {400, {{"errors", {name + " must be a number"}}, {"status", 400}}};
        static const std::map<std::string, std::set<std::string>> choices{
            {"moviehash_match", {"include", "only"}},
            {"type", {"all", "episode", "movie"}},
            {"hearing_impaired", {"exclude", "include", "only"}},
            {"foreign_parts_only", {"exclude", "include", "only"}},
            {"trusted_sources", {"include", "only"}},
            {"machine_translated", {"exclude", "include"}},
            {"ai_translated", {"exclude", "include"}},
            {"order_direction", {"asc", "desc"}}};
        // The allowed values come from a sorted set, so the message is stable: "type must be one
        // of all, episode, movie".
        if (const auto it = choices.find(name);
            it != choices.end() && !it->second.contains(value)) {
            std::string listed;
            for (const auto& choice : it->second)
                listed += (listed.empty() ? "" : ", ") + choice;
            return {400, {{"errors", {name + " must be one of " + listed}}, {"status", 400}}};
        }
        // Pages count from 1, and the offset computed further down subtracts one from the number.
        if (name == "page" && value == "0")
            return {400, {{"errors", {"page must be 1 or more"}}, {"status", 400}}};
    }
    const std::string hash = Param(params, "moviehash");
    // Exactly 16 hex digits in lower case; capitals are refused.
    if (!hash.empty() && (hash.size() != 16 || !std::all_of(hash.begin(), hash.end(), [](char c) {
                              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                          })))
        return {400, nullptr}; // the service sends no body for this one
    const bool onlyMatches = Param(params, "moviehash_match") == "only";

    // Collected in a pass of its own, because a record of the same feature may stand before the
    // one that carries the hash. The other filters don't affect this set.
    std::set<std::int64_t> hashFeatures;
    if (!hash.empty())
        for (const auto& s : all)
            if (s.moviehash == hash)
                hashFeatures.insert(s.imdb_id);
    // Pointers into `all` avoid copying the records; they are used up before the function returns.
    std::vector<const RestSubtitle*> matched, others;
    for (const auto& s : all) {
        // The order of the tests matters. Without a hash each record that passes goes to `others`.
        // With one, exact matches go to `matched`, and records sharing their IMDb id follow as
        // `others` unless only matches were asked for.
        if (everything)
            matched.push_back(&s);
        else if (!Matches(s, params))
            continue;
        else if (hash.empty())
            others.push_back(&s);
        else if (s.moviehash == hash)
            matched.push_back(&s);
        else if (!onlyMatches && hashFeatures.contains(s.imdb_id))
            others.push_back(&s);
    }
    // Hash matches come first, then the rest, each group in catalogue order.
    matched.insert(matched.end(), others.begin(), others.end());

    const std::string pageText = Param(params, "page");
    const std::size_t page = pageText.empty() ? 1 : std::stoul(pageText);
    const std::size_t total = matched.size();
    Json data = Json::array();
    // A page past the end leaves `data` empty and is still a 200. With `everything` set each
    // record is reported as a match, whatever hash it has.
    for (std::size_t k = (page - 1) * kRestPageSize; k < total && k < page * kRestPageSize; ++k)
        data.push_back(
            SubtitleJson(*matched[k], !hash.empty(), everything || matched[k]->moviehash == hash));
    // The addition rounds the division up, so a last page that is partly filled counts as one, and
    // no results give 0 pages. total_count covers the whole result, not just this page.
    return {200,
            {{"total_pages", (total + kRestPageSize - 1) / kRestPageSize},
             {"total_count", total},
             {"per_page", kRestPageSize},
             {"page", page},
             {"data", data}}};
}

} // namespace quenmark::test
