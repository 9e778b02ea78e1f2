#pragma once

// Synthetic speech profiles with their subtitles, for the alignment's tests:
// utterances as a detector sees them (word pauses, missed speech, music and
// noise taken for speech) and cues as people time them (early, late, merged,
// missing, captions of sounds).

#include "fit/FitTypes.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace quenmark::fit::test {

struct FilmOptions {
    unsigned seed = 1;
    Millis length = 20 * 60 * 1000;
    double missed = 0.08; // utterances the detector hardly hears
    double music = 0.10;  // share of the film in music taken for speech
    double noise = 25;    // frame noise of the likelihood
};

struct Film {
    std::vector<std::uint8_t> speech; // per 10 ms
    std::vector<Cue> cues;            // the right cues, in film time
};

inline Film MakeFilm(const FilmOptions& o) {
    std::mt19937 rng(o.seed);
    const auto uniform = [&](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(rng);
    };
    const auto chance = [&](double p) { return uniform(0, 1) < p; };
    const auto frames = static_cast<std::size_t>(o.length / 10);
    std::vector<double> level(frames, 10.0);
    Film film;

    Millis t = static_cast<Millis>(uniform(1000, 8000));
    bool pendingMerge = false;
    while (t < o.length - 5000) {
        const auto duration = static_cast<Millis>(uniform(600, 4000));
        const bool heard = !chance(o.missed);
        for (Millis f = t / 10; f < (t + duration) / 10 && f < static_cast<Millis>(frames); ++f) {
            const bool pause = chance(0.12);
            level[static_cast<std::size_t>(f)] =
                heard ? (pause ? 40 : uniform(170, 250)) : uniform(30, 110);
        }
        const Cue cue{t - static_cast<Millis>(uniform(0, 250)),
                      t + duration + static_cast<Millis>(uniform(100, 600))};
        if (pendingMerge && !film.cues.empty())
            film.cues.back().end = cue.end;
        else if (!chance(0.08))
            film.cues.push_back(cue);
        const auto gap = static_cast<Millis>(uniform(200, 5000));
        pendingMerge = gap < 1500 && chance(0.2);
        t += duration + gap;
        if (chance(0.03)) { // a caption of a sound, over no speech
            film.cues.push_back({t + 100, t + 1200});
            t += 1500;
        }
    }
    // Music taken for speech, in stretches of 10 to 40 s.
    double music = 0;
    while (music < o.music * static_cast<double>(o.length)) {
        const auto length = static_cast<Millis>(uniform(10000, 40000));
        const auto at = static_cast<Millis>(uniform(0, static_cast<double>(o.length - length)));
        for (Millis f = at / 10; f < (at + length) / 10; ++f)
            level[static_cast<std::size_t>(f)] =
                std::max(level[static_cast<std::size_t>(f)], uniform(90, 210));
        music += static_cast<double>(length);
    }
    std::normal_distribution<double> jitter(0, o.noise);
    film.speech.resize(frames);
    for (std::size_t f = 0; f < frames; ++f)
        film.speech[f] = static_cast<std::uint8_t>(std::clamp(level[f] + jitter(rng), 0.0, 255.0));
    return film;
}

// A stretch of film with no dialogue (an advert, a scene the subtitle lacks).
inline void InsertBreak(Film& film, Millis at, Millis length, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> level(0, 160);
    std::vector<std::uint8_t> filler(static_cast<std::size_t>(length / 10));
    for (auto& v : filler)
        v = static_cast<std::uint8_t>(level(rng));
    film.speech.insert(film.speech.begin() + at / 10, filler.begin(), filler.end());
    for (Cue& cue : film.cues) {
        if (cue.start >= at) {
            cue.start += length;
            cue.end += length;
        }
    }
}

// A cue the film lacks has no right time.
constexpr Millis kNoTruth = INT64_MIN;

// A stretch of film cut out: its cues have no right time any more, and the
// later ones come earlier. Returns the truth for every cue of `film`.
inline std::vector<Cue> CutStretch(Film& film, Millis at, Millis length) {
    film.speech.erase(film.speech.begin() + at / 10, film.speech.begin() + (at + length) / 10);
    std::vector<Cue> truth;
    for (const Cue& cue : film.cues) {
        if (cue.end <= at)
            truth.push_back(cue);
        else if (cue.start >= at + length)
            truth.push_back({cue.start - length, cue.end - length});
        else
            truth.push_back({kNoTruth, kNoTruth});
    }
    return truth;
}

// The subtitle as it comes: film time = subtitle time * speed + offset.
inline std::vector<Cue> Retimed(const std::vector<Cue>& cues, double speed, double offset) {
    std::vector<Cue> out;
    for (const Cue& cue : cues)
        out.push_back({static_cast<Millis>((static_cast<double>(cue.start) - offset) / speed),
                       static_cast<Millis>((static_cast<double>(cue.end) - offset) / speed)});
    return out;
}

// The share of cues whose start `mapping` brings within 400 ms of `truth`.
inline double ShareGood(const Mapping& mapping, const std::vector<Cue>& subtitle,
                        const std::vector<Cue>& truth) {
    std::size_t good = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < subtitle.size(); ++i) {
        if (truth[i].start == kNoTruth)
            continue;
        ++counted;
        const Millis at = MapTime(mapping, subtitle[i].start);
        if (at - truth[i].start <= 400 && truth[i].start - at <= 400)
            ++good;
    }
    return counted == 0 ? 0.0 : static_cast<double>(good) / static_cast<double>(counted);
}

} // namespace quenmark::fit::test
