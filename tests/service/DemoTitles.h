#pragma once

// The demo catalogue's table: its languages and its titles with their
// releases. DemoCatalogue.cpp builds the subtitles from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark::test {

struct DemoLanguage {
    std::string_view code;   // SubLanguageID
    std::string_view iso639; // ISO639
    std::string_view rest;   // the REST face's code
    std::string_view name;
    std::array<std::string_view, 5> phrases;
    std::vector<std::string_view> nicknames; // the first signs most files
};

// A release lists its subtitles as "language:downloads" pairs, with "xN"
// after one made of N files (CDs). `sample`: the sample movie file it
// matches; `hashOf`: the sample whose hash its subtitles were wrongly
// uploaded with (a hash search then finds another film too).
struct DemoRelease {
    std::string_view name;
    std::string_view sample;
    std::size_t sampleSize;
    std::string_view subs;
    std::string_view hashOf;
};

struct DemoTitle {
    std::int64_t imdb = 0; // 0: the service knows no IMDb id for it
    std::string name;
    std::string nameEng;
    int year = 0;
    std::string rating;
    std::vector<DemoRelease> releases;
    bool episode = false;
    std::int64_t parent = 0;
    int season = 0;
    int number = 0;
    std::string series;
    std::string episodeTitle;
};

// A few lines of dialogue and the uploaders of each language.
const std::vector<DemoLanguage>& DemoLanguages();
// Throws std::logic_error for a code not in the table.
const DemoLanguage& DemoLanguageOf(std::string_view code);
// The IMDb ids of the episodes and of a few films are plausible, not checked.
const std::vector<DemoTitle>& DemoTitles();

} // namespace quenmark::test
