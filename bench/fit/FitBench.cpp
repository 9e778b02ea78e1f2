// The fit's speed and memory on long films, each against a baseline measured
// in the same run: the analysis and the alignment against a bare one-thread
// decode of the same track, a second fit against the first analysis, and the
// peak resident size of a whole fit of a three-hour film.
#include "bench/RatioReporter.h"
#include "bench/fit/BareDecode.h"
#include "bench/rest/ChildProcess.h"
#include "fit/Alignment.h"
#include "fit/Fit.h"
#include "fit/MovieAudio.h"
#include "fit/SubtitleText.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <variant>

namespace {

namespace fs = std::filesystem;
using namespace quenmark::fit;

constexpr std::size_t kCues = 1500;
// The subtitles fitted here were made for a 23.976 copy played at 25, and start 3.5 s late.
constexpr double kSpeed = 25.0 / 23.976;
constexpr double kOffsetMs = 3500.0;

struct LongFilm {
    fs::path film;
    fs::path subtitle; // the true cues
};

// Made once in the build tree by films.py (a few minutes), then reused.
const LongFilm& Film(const std::string& codec, int seconds) {
    static std::map<std::string, LongFilm> films;
    const std::string name = "film" + std::to_string(seconds / 3600) + "h-" + codec;
    auto [it, fresh] = films.try_emplace(name);
    if (fresh) {
        const fs::path dir = QUENMARK_FIT_BENCH_DIR;
        fs::create_directories(dir);
        it->second = {dir / (name + ".mkv"), dir / (name + ".srt")};
        if (!fs::exists(it->second.film) || !fs::exists(it->second.subtitle)) {
            std::fprintf(stderr, "making %s (once)\n", it->second.film.c_str());
            quenmark::bench::RunChild({"/usr/bin/env", "python3", QUENMARK_FILMS_PY, "--long",
                                       std::to_string(seconds), "--codec", codec, "--cues",
                                       it->second.subtitle.string(), "--cache",
                                       (dir / "film-cache").string(), it->second.film.string()},
                                      "/dev/null");
        }
    }
    return it->second;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The film's true subtitle moved the way a subtitle for another copy is off.
const std::string& OffSubtitle(const LongFilm& film) {
    static std::map<fs::path, std::string> subtitles;
    auto [it, fresh] = subtitles.try_emplace(film.subtitle);
    if (fresh) {
        const std::string bytes = ReadAll(film.subtitle);
        const auto read = ReadSubtitle(bytes);
        if (!std::holds_alternative<SubtitleText>(read))
            std::abort();
        const Mapping toSubtitle{{{0, 1.0 / kSpeed, -kOffsetMs / kSpeed}}};
        it->second = WriteRetimed(std::get<SubtitleText>(read), bytes, toSubtitle);
    }
    return it->second;
}

// The first analysis of each film, kept for the benchmarks that need a profile.
std::map<std::string, SpeechProfile>& Profiles() {
    static std::map<std::string, SpeechProfile> profiles;
    return profiles;
}

SpeechProfile Analyse(const LongFilm& film) {
    AnalyseOptions options;
    options.threads = 2;
    auto analysed = AnalyseMovie(film.film, options);
    if (const auto* error = std::get_if<MediaError>(&analysed)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        std::abort();
    }
    return std::get<SpeechProfile>(std::move(analysed));
}

const SpeechProfile& ProfileOf(const LongFilm& film) {
    auto it = Profiles().find(film.film.string());
    if (it == Profiles().end())
        it = Profiles().emplace(film.film.string(), Analyse(film)).first;
    return it->second;
}

void BM_BareDecode(benchmark::State& state, const char* codec) {
    const LongFilm& film = Film(codec, 7200);
    std::int64_t samples = 0;
    for (auto _ : state)
        samples = quenmark::bench::BareDecode(film.film);
    state.counters["samples"] = static_cast<double>(samples);
}

void BM_Analyse(benchmark::State& state, const char* codec) {
    const LongFilm& film = Film(codec, 7200);
    for (auto _ : state)
        Profiles()[film.film.string()] = Analyse(film);
    const SpeechProfile& p = Profiles()[film.film.string()];
    state.counters["frames"] = static_cast<double>(p.speech.size());
    state.counters["duration_s"] = p.durationSeconds;
}

// Another language or candidate: the profile from the cache's bytes, then the fit.
void BM_FitCached(benchmark::State& state, const char* codec) {
    const LongFilm& film = Film(codec, 7200);
    const std::string cached = EncodeProfile(ProfileOf(film));
    const std::string& subtitle = OffSubtitle(film);
    FitOutcome outcome;
    for (auto _ : state) {
        const auto profile = DecodeProfile(cached);
        if (!profile)
            std::abort();
        outcome = FitSubtitle(*profile, subtitle);
    }
    state.SetLabel(std::string(VerdictText(outcome.verdict)));
    state.counters["profile_KB"] = static_cast<double>(cached.size()) / 1000.0;
    state.counters["offset_s"] = outcome.offsetSeconds;
    state.counters["speed"] = outcome.speed;
}

// The alignment alone: every speed, splits on, 1,500 cues.
void BM_AlignToSpeech(benchmark::State& state, const char* codec) {
    const LongFilm& film = Film(codec, 7200);
    const SpeechProfile& profile = ProfileOf(film);
    const auto read = ReadSubtitle(OffSubtitle(film));
    auto cues = std::get<SubtitleText>(read).cues;
    if (cues.size() > kCues)
        cues.resize(kCues);
    Alignment alignment;
    for (auto _ : state)
        alignment = AlignToSpeech(profile.speech, cues, AlignOptions{});
    state.counters["cues"] = static_cast<double>(cues.size());
    state.counters["splits"] = alignment.splits;
    state.counters["score"] = alignment.score;
}

// This process's resident size now: the floor of every child's ru_maxrss.
double OwnResidentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) * 1024 / 1e6;
    return 0;
}

// Peak resident size of `quenmark-cli fit --dry-run` on a three-hour film in
// a fresh cache (so it analyses), as the time (1 s = 1 GB) so that the ratio
// compares it with the budget. The analysis alone and a bare decode, each in
// a process of its own, are counters beside it.
void BM_FitPeak(benchmark::State& state) {
    const LongFilm& film = Film("aac", 3 * 3600);
    const fs::path dir = QUENMARK_FIT_BENCH_DIR;
    const std::string subtitle = (dir / "film3h-aac.en.srt").string();
    std::ofstream(subtitle, std::ios::binary) << OffSubtitle(film);
    const fs::path home = dir / "cli-home";
    quenmark::bench::Finished run;
    for (auto _ : state) {
        fs::remove_all(home);
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        run = quenmark::bench::RunChild(
            {QUENMARK_CLI_EXE, "fit", "--dry-run", film.film.string(), subtitle},
            (dir / "cli-fit.txt").string());
        state.SetIterationTime(static_cast<double>(run.peakKiB) * 1024 / 1e9);
    }
    const auto analysis =
        quenmark::bench::RunChild({QUENMARK_FIT_PEAK, "analyse", film.film.string()}, "/dev/null");
    const auto bare =
        quenmark::bench::RunChild({QUENMARK_FIT_PEAK, "decode", film.film.string()}, "/dev/null");
    state.counters["peak_MB"] = static_cast<double>(run.peakKiB) * 1024 / 1e6;
    state.counters["analysis_peak_MB"] = static_cast<double>(analysis.peakKiB) * 1024 / 1e6;
    state.counters["bare_decode_peak_MB"] = static_cast<double>(bare.peakKiB) * 1024 / 1e6;
    state.counters["seconds"] = run.seconds;
    state.counters["own_rss_MB"] = OwnResidentMB();
}

// The budget the peak is held to: 150 MB.
void BM_MemoryBudget(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(150e6 / 1e9);
}

// The memory first: a child's ru_maxrss starts from its parent's resident size
// when it was spawned, so this process must still be small then.
BENCHMARK(BM_FitPeak)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MemoryBudget)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK_CAPTURE(BM_BareDecode, aac, "aac")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Analyse, aac, "aac")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_FitCached, aac, "aac")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_AlignToSpeech, aac, "aac")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BareDecode, ac3, "ac3")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(BM_Analyse, ac3, "ac3")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

const bool registered = [] {
    const std::string once = "/iterations:1/repeats:3/real_time";
    for (const std::string codec : {"aac", "ac3"})
        quenmark::bench::CompareTo("BM_Analyse/" + codec + once, "BM_BareDecode/" + codec + once,
                                   0.6);
    quenmark::bench::CompareTo("BM_FitCached/aac/real_time", "BM_Analyse/aac" + once, 0.1);
    quenmark::bench::CompareTo("BM_AlignToSpeech/aac/real_time", "BM_BareDecode/aac" + once, 0.05);
    quenmark::bench::CompareTo("BM_FitPeak/iterations:1/manual_time",
                               "BM_MemoryBudget/iterations:1/manual_time", 1.0);
    return true;
}();

} // namespace
