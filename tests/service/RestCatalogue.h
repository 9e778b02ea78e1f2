#pragma once

// The REST face's catalogue: the subtitles a test gives it, written as the
// service's JSON, and searched the way the service searches. No sockets here.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark::test {

// One file of a subtitle; `POST /download` with its id gives a link to
// `content`.
struct RestFile {
    std::int64_t file_id = 0; // 0: 5500001 + the subtitle's position
    std::string file_name;    // "": "<release>.<language>"
    int cd_number = 1;
    std::string content; // "": a short SRT naming the file
};

// One `data[]` item. The fields a search filters on are plain members; the
// rest of the service's ~40 attributes get realistic values. Names follow the
// service's JSON.
struct RestSubtitle {
    std::string subtitle_id; // "": 900001 + position
    std::string language = "en";
    std::int64_t download_count = 0;
    bool hearing_impaired = false;
    bool hd = true;
    double fps = 23.976;
    double ratings = 0.0;
    bool from_trusted = false;
    bool foreign_parts_only = false;
    bool ai_translated = false;
    bool machine_translated = false;
    std::string upload_date = "2021-03-04T10:11:12Z";
    std::string release;
    std::string uploader_name = "subfixer";
    // feature_details
    std::string feature_type = "Movie"; // or "Episode"
    int year = 0;
    std::string title;
    std::string movie_name; // "": "<year> - <title>" or "<show> - SxxEyy  <title>"
    std::int64_t imdb_id = 0;
    int season_number = 0; // episodes only
    int episode_number = 0;
    std::string parent_title;
    std::int64_t parent_imdb_id = 0;
    std::string url; // "": a page on the service's site
    // The movie hash this subtitle was matched to ("": none).
    std::string moviehash;
    std::vector<RestFile> files; // empty: one generated file
    // Applied last to `attributes`: each member replaces (objects: merges
    // into) the generated one, nulls included; then these JSON pointers
    // ("/feature_details/year") are removed.
    nlohmann::ordered_json attributesOverride = nlohmann::ordered_json::object();
    std::vector<std::string> omit;
    // When set, the whole `data[]` item exactly as written here (nothing
    // generated, nothing added); the members above still decide which
    // searches find it and which files it has.
    std::optional<nlohmann::ordered_json> rawItem;
};

// `count` varied subtitles (movies and episodes, several languages, titles
// with "&", "<" and non-ASCII letters), about 1.5 KB of JSON each.
std::vector<RestSubtitle> GeneratedRestSubtitles(std::size_t count);

// The folder of the answers the real service sent (../shared/rest-samples).
std::string RestSamplesFolder();

// The subtitles of a recorded search answer (`name` in RestSamplesFolder()),
// each answered exactly as recorded (`rawItem`); searches find them by their
// language, IMDb ids, season, episode and titles, and downloads by their files.
std::vector<RestSubtitle> RecordedRestSubtitles(const std::string& name);

// A recorded file of RestSamplesFolder(), parsed.
nlohmann::ordered_json RecordedAnswer(const std::string& name);

// The subtitle at `position` with its generated ids and names filled in.
RestSubtitle Completed(RestSubtitle subtitle, std::size_t position);

// One `data[]` item; `hashSent`: add `moviehash_match` (true when `matched`).
nlohmann::ordered_json SubtitleJson(const RestSubtitle& completed, bool hashSent, bool matched);

// A search over completed subtitles with canonical, decoded parameters:
// the whole answer document, or a `{"errors":[...]}` reason when a parameter
// is malformed (the caller answers 400). `everything`: ignore the filters and
// answer the whole catalogue, each item a hash match when a hash was sent.
struct SearchResult {
    int status = 200;
    nlohmann::ordered_json body;
};
SearchResult Search(const std::vector<RestSubtitle>& completed,
                    const std::map<std::string, std::string>& params, bool everything = false);

constexpr int kRestPageSize = 50;

// The words a search matches: runs of letters and digits, in lower case, the
// accents of Latin letters dropped ("Übersee" -> "ubersee"), Cyrillic lowered.
std::set<std::string> SearchWords(std::string_view text);

} // namespace quenmark::test
