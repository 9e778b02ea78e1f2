/*
 * Makes short films whose speech times are known, by running espeak-ng, sox and ffmpeg through the
 * shell, and makes subtitle texts, cues and dialogue to go with them. MakeSpokenFilm stands in
 * front of MakeFilm: with a cache folder set it looks the recipe up by its hash, builds in a
 * private folder when there is none, renames that into place and copies the film out. MakeFilm
 * joins clips and silences along one running sample position, and the spans it reports come from
 * that position, not from the times asked for.
 */
#include "tests/support/SpokenFilm.h"

#include "tests/support/TempDir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quenmark::test {

namespace {

namespace fs = std::filesystem;

// espeak-ng writes 22.05 kHz mono 16-bit WAV.
constexpr int kRate = 22050;

// Makes one shell word of any text. A single quote cannot be escaped inside single quotes, so it
// closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The tools' own output is thrown away, so the command in the exception is what a failed test has
// to go by.
void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("the film maker's command failed: " + command);
}

// Samples of a canonical 44-byte-header WAV, which espeak-ng and sox write.
std::int64_t WavSamples(const fs::path& wav) {
    std::error_code error;
    const auto size = fs::file_size(wav, error);
    // Two bytes a sample: a file of 44144 bytes holds 22050 samples, one second. A missing or too
    // short file counts as 0.
    return error || size < 44 ? 0 : static_cast<std::int64_t>((size - 44) / 2);
}

// Seconds for sox: a count of samples there would be read at the null
// input's own rate, not ours.
std::string Seconds(std::int64_t samples) {
    // For example, 11025 samples give "0.500000".
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(samples) / kRate);
    return text;
}

// SubRip's time form: 3723004 ms gives "01:02:03,004".
std::string Time(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld",
                  static_cast<long long>(ms / 3600000), static_cast<long long>(ms / 60000 % 60),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return text;
}

// Everything the film is made from, as one line per part.
std::string RecipeText(const FilmRecipe& recipe) {
    // This text is the cache's key, so a field added to FilmRecipe has to be added here too, or
    // two different recipes would share one film.
    std::ostringstream text;
    text << recipe.seconds << '\n'
         << recipe.container << '\n'
         << recipe.audioCodec << '\n'
         << recipe.fps << '\n'
         << recipe.voice << '\n';
    for (const SpokenLine& line : recipe.lines)
        text << line.atMs << ' ' << line.text << '\n';
    return text.str();
}

// The spans file beside a kept film: "start end text" a line.
void WriteSpans(const fs::path& path, const std::vector<SpokenSpan>& spans) {
    std::ofstream out(path, std::ios::binary);
    for (const SpokenSpan& span : spans)
        out << span.startMs << ' ' << span.endMs << ' ' << span.text << '\n';
}

std::vector<SpokenSpan> ReadSpans(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<SpokenSpan> spans;
    SpokenSpan span;
    while (in >> span.startMs >> span.endMs) {
        // Takes the single space after the end time, so getline starts at the text's first
        // character and keeps the spaces inside it.
        in.get();
        std::getline(in, span.text);
        spans.push_back(span);
    }
    return spans;
}

SpokenFilm MakeFilm(const fs::path& folder, const std::string& name, const FilmRecipe& recipe);

} // namespace

// Making a film takes most of a second, and every case of a program runs as
// a process of its own: with QUENMARK_FILM_CACHE set (by the test helper, a
// folder that each run starts without), a film is made once per recipe and
// copied from there.
SpokenFilm MakeSpokenFilm(const fs::path& folder, const std::string& name,
                          const FilmRecipe& recipe) {
    const char* cache = std::getenv("QUENMARK_FILM_CACHE");
    if (cache == nullptr || *cache == '\0')
        return MakeFilm(folder, name, recipe);
    const std::string recipeText = RecipeText(recipe);
    // The hash just names the folder. The stored recipe text is compared in full below, so two
    // recipes with the same hash do not get each other's film.
    const fs::path kept = fs::path(cache) / std::to_string(std::hash<std::string>{}(recipeText));
    const fs::path keptFilm = kept / ("film." + recipe.container);
    SpokenFilm film;
    film.path = folder / (name + "." + recipe.container);
    if (ReadFile(kept / "recipe") != recipeText || !fs::exists(keptFilm)) {
        // Made aside and moved in whole, so a program beside this one finds
        // either no film or a finished one.
        fs::create_directories(cache);
        // The process id keeps programs that run side by side apart; a folder left by an earlier
        // process with the same id is cleared first.
        const fs::path made = fs::path(cache) / ("making." + std::to_string(::getpid()));
        fs::remove_all(made);
        fs::create_directories(made);
        // The name has to be "film", because keptFilm expects that name once the folder is
        // renamed.
        const SpokenFilm fresh = MakeFilm(made, "film", recipe);
        WriteSpans(made / "spans", fresh.spans);
        // The temporary stream closes at the end of this statement, so the recipe is written out
        // before the rename.
        std::ofstream(made / "recipe", std::ios::binary) << recipeText;
        std::error_code error;
        // Renaming onto a folder that has files in it fails, which is how a program that finished
        // second learns of it. It then uses its own fresh film and leaves the kept one alone.
        fs::rename(made, kept, error);
        if (error) { // another program kept the same film first
            fs::copy_file(fresh.path, film.path, fs::copy_options::overwrite_existing);
            film.spans = fresh.spans;
            fs::remove_all(made);
            return film;
        }
    }
    fs::copy_file(keptFilm, film.path, fs::copy_options::overwrite_existing);
    film.spans = ReadSpans(kept / "spans");
    return film;
}

namespace {

SpokenFilm MakeFilm(const fs::path& folder, const std::string& name, const FilmRecipe& recipe) {
    const fs::path work = folder / (name + ".parts");
    fs::create_directories(work);
    SpokenFilm film;
    std::string parts;
    std::int64_t at = 0; // samples written so far
    for (std::size_t i = 0; i < recipe.lines.size(); ++i) {
        const SpokenLine& line = recipe.lines[i];
        const fs::path clip = work / ("line" + std::to_string(i) + ".wav");
        // Trimmed of espeak's own leading and trailing silence, so the span is
        // where the voice really is.
        const fs::path raw = work / ("raw" + std::to_string(i) + ".wav");
        Run("espeak-ng -v " + Quoted(recipe.voice) + " -w " + Quoted(raw.string()) + " " +
            Quoted(line.text));
        // sox cuts silence at the start of a clip, so the clip is reversed to cut its end the same
        // way, then turned back.
        Run("sox " + Quoted(raw.string()) + " " + Quoted(clip.string()) +
            " silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse");
        // Milliseconds to samples: 1500 ms is 1500 * 22050 / 1000 = 33075.
        const std::int64_t start = line.atMs * kRate / 1000;
        // If the clip before ran past this line's start, no gap is made and the line follows at
        // once, later than asked.
        if (start > at) {
            const fs::path gap = work / ("gap" + std::to_string(i) + ".wav");
            Run("sox -n -r " + std::to_string(kRate) + " -c 1 -b 16 " + Quoted(gap.string()) +
                " trim 0 " + Seconds(start - at));
            parts += " " + Quoted(gap.string());
            at = start;
        }
        const std::int64_t length = WavSamples(clip);
        // Built from `at`, so a delayed line gets its real time. With at = 33075 and a clip of
        // 22050 samples the span is 1500 to 2500 ms.
        film.spans.push_back({line.text, at * 1000 / kRate, (at + length) * 1000 / kRate});
        parts += " " + Quoted(clip.string());
        at += length;
    }
    // Silence fills the rest: 40 seconds are 882000 samples, less what the lines took.
    const std::int64_t total = static_cast<std::int64_t>(recipe.seconds * kRate);
    if (total > at) {
        const fs::path tail = work / "tail.wav";
        Run("sox -n -r " + std::to_string(kRate) + " -c 1 -b 16 " + Quoted(tail.string()) +
            " trim 0 " + Seconds(total - at));
        parts += " " + Quoted(tail.string());
    }
    const fs::path speech = work / "speech.wav";
    Run("sox" + parts + " " + Quoted(speech.string()));
    // A quiet bed, so silence is not digital zero, as in a real film.
    const fs::path noise = work / "noise.wav";
    Run("sox -n -r " + std::to_string(kRate) + " -c 1 -b 16 " + Quoted(noise.string()) + " synth " +
        std::to_string(recipe.seconds) + " pinknoise");
    const fs::path track = work / "track.wav";
    Run("sox -m -v 0.9 " + Quoted(speech.string()) + " -v 0.02 " + Quoted(noise.string()) + " " +
        Quoted(track.string()));
    film.path = folder / (name + "." + recipe.container);
    const std::string video = recipe.container == "avi" ? "mpeg4" : "libx264 -preset ultrafast";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", recipe.fps);
    // -nostdin keeps ffmpeg from reading the standard input it inherits from the test.
    Run("ffmpeg -nostdin -y -f lavfi -i color=c=black:s=64x36:r=" + std::string(rate) + " -i " +
        Quoted(track.string()) + " -t " + std::to_string(recipe.seconds) + " -c:v " + video +
        " -c:a " + recipe.audioCodec + " -ar 48000 -shortest " + Quoted(film.path.string()));
    fs::remove_all(work);
    return film;
}

} // namespace

std::string SubRipOf(const std::vector<SpokenSpan>& spans, std::int64_t shiftMs) {
    std::string text;
    for (std::size_t i = 0; i < spans.size(); ++i)
        text += std::to_string(i + 1) + "\n" + Time(spans[i].startMs + shiftMs) + " --> " +
                Time(spans[i].endMs + shiftMs) + "\n" + spans[i].text + "\n\n";
    return text;
}

std::vector<SpokenSpan> OtherFilmSpans(double seconds, unsigned seed) {
    // With the same standard library, the same seed gives the same cues again.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(700, 4200);
    std::uniform_int_distribution<int> pause(300, 9000);
    std::vector<SpokenSpan> spans;
    // A cue starts more than 5000 ms before the end and lasts 4200 ms at most, so the last one
    // still ends inside the film.
    for (std::int64_t at = pause(random); at < static_cast<std::int64_t>(seconds * 1000) - 5000;) {
        const std::int64_t end = at + length(random);
        spans.push_back({"Somewhere else, someone else says this.", at, end});
        at = end + pause(random);
    }
    return spans;
}

std::vector<SpokenLine> DialogueLines(double seconds, unsigned seed) {
    static const char* const kSentences[] = {
        "Where were you last night when the lights went out?",
        "I told you already, I was at the station.",
        "Nobody saw you there.",
        "Then nobody was looking.",
        "The train to the coast leaves at nine.",
        "We could still make it if we run.",
        "Bring the map and the small lamp.",
        "Do you hear that sound from the hill?",
        "It is only the wind in the old mill.",
        "Tomorrow we will know the truth.",
        "Keep your voice down, they are listening.",
        "I never wanted any of this to happen.",
    };
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> gap(1200, 3200);
    std::vector<SpokenLine> lines;
    std::int64_t at = 1500;
    for (std::size_t i = 0; at < static_cast<std::int64_t>(seconds * 1000) - 5000; ++i) {
        // The seed also picks the first sentence: seed 1 starts with the second one, and the list
        // wraps around after the last.
        lines.push_back({kSentences[(i + seed) % std::size(kSentences)], at});
        // Starts lie 3800 to 5800 ms apart, which leaves a sentence time to be spoken before the
        // next.
        at += 2600 + gap(random);
    }
    return lines;
}

} // namespace quenmark::test
