#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quenmark::test {

// A short film made for a test: espeak-ng speaks each line at its time over
// a quiet noise bed, muxed by ffmpeg with a tiny black picture. Nothing is
// committed as media; the tools come with the test packages.
struct SpokenLine {
    std::string text;
    std::int64_t atMs = 0; // where the speech starts in the film
};

struct FilmRecipe {
    std::vector<SpokenLine> lines; // in order, not overlapping
    double seconds = 40;
    std::string container = "mkv";  // mkv, mp4, avi
    std::string audioCodec = "aac"; // aac, ac3, libopus, libmp3lame, flac
    double fps = 25;
    std::string voice = "en";
};

struct SpokenSpan {
    std::string text;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};

struct SpokenFilm {
    std::filesystem::path path;
    std::vector<SpokenSpan> spans; // where each line's speech really is
};

// Makes `folder/name.<container>`, or copies it from QUENMARK_FILM_CACHE
// when a program before made one from the same recipe. Throws
// std::runtime_error, naming the command, when a tool is missing or fails.
SpokenFilm MakeSpokenFilm(const std::filesystem::path& folder, const std::string& name,
                          const FilmRecipe& recipe);

// A SubRip text of the spans, each shifted by `shiftMs`.
std::string SubRipOf(const std::vector<SpokenSpan>& spans, std::int64_t shiftMs = 0);

// Cues of another film of about `seconds`: its own rhythm of lines and
// pauses, unrelated to any film made here.
std::vector<SpokenSpan> OtherFilmSpans(double seconds, unsigned seed);

// Lines of plain English for a film of about `seconds`: one every ~4 s.
std::vector<SpokenLine> DialogueLines(double seconds, unsigned seed = 1);

} // namespace quenmark::test
