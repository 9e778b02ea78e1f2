/*
 * Holds complete JSON bodies that tests hand to the REST parsers in place of a live answer: search
 * pages, a log-in, the user's limits and two download answers. The values are repeated literally
 * in the expectations of RestDocumentsTest.cpp, so a change here needs the same change there. That
 * test also cuts the episode page at each length and expects every cut to fail, so its text must
 * end with the closing brace and nothing after it. The strings are inline, which lets several test
 * files include this header and share one definition.
 */
#pragma once

// Answers of the REST service as small fixtures (the values are made up).

#include <string>

namespace quenmark::test {

// Two subtitles of one movie; the first matches the hash 0123456789abcdef.
inline const std::string kHashSearchPage =
    R"({"total_pages":1,"total_count":2,"per_page":50,"page":1,"data":[
{"id":"900001","type":"subtitle","attributes":{"subtitle_id":"900001","language":"en","download_count":15230,"new_download_count":210,"hearing_impaired":false,"hd":true,"fps":23.976,"votes":3,"ratings":9.0,"points":27,"from_trusted":true,"foreign_parts_only":false,"upload_date":"2021-03-04T10:11:12Z","ai_translated":false,"machine_translated":false,"nb_cd":1,"slug":"night-harbour-2019-1080p-bluray-x264-grp","release":"Night.Harbour.2019.1080p.BluRay.x264-GRP","comments":"","legacy_subtitle_id":8100001,"legacy_uploader_id":0,"uploader":{"uploader_id":4242,"name":"subfixer","rank":"Trusted member"},"feature_details":{"feature_id":700100,"feature_type":"Movie","year":2019,"title":"Night Harbour","movie_name":"2019 - Night Harbour","imdb_id":1234567,"tmdb_id":765432},"url":"https://www.opensubtitles.com/en/subtitles/legacy/8100001","related_links":[],"files":[{"file_id":5500001,"cd_number":1,"file_name":"Night.Harbour.2019.1080p.BluRay.x264-GRP.en"}],"moviehash_match":true}},
{"id":"900002","type":"subtitle","attributes":{"subtitle_id":"900002","language":"pt-BR","download_count":812,"new_download_count":14,"hearing_impaired":true,"hd":false,"fps":25,"votes":0,"ratings":0.0,"points":0,"from_trusted":false,"foreign_parts_only":false,"upload_date":"2020-11-30T08:00:00.123Z","ai_translated":true,"machine_translated":false,"nb_cd":1,"slug":"night-harbour-2019-webrip","release":"Night Harbour 2019 WEBRip","comments":null,"legacy_subtitle_id":8100002,"legacy_uploader_id":0,"uploader":{"uploader_id":null,"name":"Anonymous","rank":"anonymous"},"feature_details":{"feature_id":700100,"feature_type":"Movie","year":2019,"title":"Night Harbour","movie_name":"2019 - Night Harbour","imdb_id":1234567,"tmdb_id":765432},"url":"https://www.opensubtitles.com/pt-BR/subtitles/legacy/8100002","related_links":[],"files":[{"file_id":5500002,"cd_number":1,"file_name":"Night Harbour 2019 WEBRip.pt-BR"}],"moviehash_match":false}}]})";

// One episode on two CDs.
inline const std::string kEpisodePage =
    R"({"total_pages":1,"total_count":1,"per_page":50,"page":1,"data":[
{"id":"77","type":"subtitle","attributes":{"subtitle_id":"77","language":"hu","download_count":40,"hearing_impaired":false,"ratings":7.5,"from_trusted":false,"upload_date":"2014-01-02T03:04:05Z","ai_translated":false,"machine_translated":true,"nb_cd":2,"release":"Arrow.S02E05.HDTV","uploader":{"name":"fordito"},"feature_details":{"feature_type":"Episode","year":2013,"title":"League of Assassins","movie_name":"Arrow - S02E05  League of Assassins","imdb_id":3089344,"season_number":2,"episode_number":5,"parent_title":"Arrow","parent_imdb_id":2193021},"url":"https://www.opensubtitles.com/hu/subtitles/legacy/77","files":[{"file_id":11,"cd_number":1,"file_name":"Arrow.S02E05.cd1"},{"file_id":12,"cd_number":2,"file_name":"Arrow.S02E05.cd2"}]}}]})";

// The data array is present but empty, which makes this a valid answer with no results; a body
// without the array is a failed parse instead.
inline const std::string kEmptyPage =
    R"({"total_pages":0,"total_count":0,"per_page":50,"page":1,"data":[]})";

// The account fields sit inside user, while the token and base_url are at the top level, so the
// parser has to read from both. The base_url is a bare host name without a scheme.
inline const std::string kLogInAnswer =
    R"({"user":{"allowed_translations":1,"allowed_downloads":20,"level":"Sub leecher","user_id":123456,"ext_installed":false,"vip":false},"base_url":"vip-api.opensubtitles.com","token":"eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJmYWtlIn0.ZmFrZQ","status":200})";

// Here the fields are wrapped in data, unlike in the log-in answer. The numbers agree with each
// other: 20 allowed less 3 used leaves 17.
inline const std::string kUserInfoAnswer =
    R"({"data":{"allowed_downloads":20,"allowed_translations":1,"level":"Sub leecher","user_id":123456,"ext_installed":false,"vip":false,"downloads_count":3,"remaining_downloads":17,"username":"someone"}})";

// The reset time comes twice, as words and as a UTC time; the test expects the UTC one back
// exactly as sent, milliseconds included.
inline const std::string kDownloadAnswer =
    R"({"link":"https://www.opensubtitles.com/download/0A1B2C/subfile/Night.Harbour.en.srt","file_name":"Night.Harbour.en.srt","requests":4,"remaining":16,"message":"Your quota will be renewed in 05 hours and 12 minutes (2026-01-01 23:59:59 UTC) ","reset_time":"05 hours and 12 minutes","reset_time_utc":"2026-01-01T23:59:59.999Z"})";

// There is neither a link nor a file name, and remaining is 0. The missing link is what tells this
// answer from a successful one.
inline const std::string kQuotaAnswer =
    R"({"requests":20,"remaining":0,"message":"You have downloaded your allowed 20 subtitles for 24h.","reset_time":"03 hours and 05 minutes","reset_time_utc":"2026-01-01T23:59:59.999Z"})";

} // namespace quenmark::test
