#!/usr/bin/env python3
"""Makes test films whose subtitles' true timing is known.

Speech comes from espeak-ng (one sentence a cue), beds of noise, tones and
chords from sox, and ffmpeg muxes them with a small black video track. Each
case writes the film, the truth subtitle (SubRip), the distorted subtitle to
fit, and one JSON line in manifest.jsonl.

  films.py OUT [--small|--full] [--seed N] [--jobs N] [--cache DIR]
  films.py --long SECONDS --codec aac|ac3 OUT.mkv [--cues OUT.json]

Everything follows from the seed; espeak clips are cached, and a case whose
key is unchanged is not made again.
"""

import argparse
import hashlib
import json
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from film_sentences import LANGUAGE_TAG, SENTENCES, VOICES  # noqa: E402
from film_subtitles import SubtitleStyle, write_subtitle  # noqa: E402

RATE = 48000  # samples a second of every track made here
VERSION = "6"  # bump when a change alters what a case contains
FPS = {"23.976": (24000, 1001), "24": (24, 1), "25": (25, 1), "29.97": (30000, 1001), "30": (30, 1)}
FAMILIES = ["offset", "framerate", "breaks", "right", "otherfilm", "latestart", "format",
            "twotracks", "texttrack", "nospeech"]
# (container, codec, channels) as releases carry them.
LAYOUTS = [("mkv", "aac", 2), ("mkv", "ac3", 6), ("mkv", "opus", 2), ("mkv", "mp3", 2),
           ("mkv", "aac", 6), ("mp4", "aac", 2), ("mp4", "ac3", 6), ("mp4", "mp3", 2),
           ("mp4", "opus", 2), ("avi", "mp3", 2), ("avi", "ac3", 6), ("avi", "ac3", 2)]
FORMATS = ["srt", "vtt", "ass", "sub"]
SPAN = 40000  # the least story between two breaks, and before the first and after the last


def fps_value(label):
    num, den = FPS[label]
    return num / den


def run(args, **kwargs):
    subprocess.run(args, check=True, stdin=subprocess.DEVNULL, **kwargs)


# ---- speech -------------------------------------------------------------


def clip(cache, voice, text):
    """The sentence spoken by `voice` (name, speed, pitch, gain) at RATE, silence trimmed:
    (path, samples). Cached by everything that makes it."""
    name, speed, pitch, gain = voice
    key = hashlib.sha1(f"{name}|{speed}|{pitch}|{gain}|{text}".encode()).hexdigest()[:20]
    path = os.path.join(cache, key + ".wav")
    if not os.path.exists(path):
        fd, tmp = tempfile.mkstemp(dir=cache, suffix=".wav")
        os.close(fd)
        spoken = subprocess.run(["espeak-ng", "-v", name, "-s", str(speed), "-p", str(pitch),
                                 "--stdout", text], check=True, capture_output=True).stdout
        subprocess.run(["sox", "-V1", "-R", "-t", "wav", "-", "-r", str(RATE), "-b", "16", "-c", "1", tmp,
                        "silence", "1", "0.01", "0.5%", "reverse", "silence", "1", "0.01", "0.5%",
                        "reverse", "vol", str(gain)], input=spoken, check=True)
        os.replace(tmp, path)
    with wave.open(path, "rb") as w:
        return path, w.getnframes()


def pcm(path):
    with wave.open(path, "rb") as w:
        return w.readframes(w.getnframes())


def speakers(rng, lang, count):
    names = rng.sample(VOICES[lang], min(count, len(VOICES[lang])))
    return [(n, rng.randrange(125, 195, 5), rng.randrange(25, 80, 5),
             rng.choice([0.45, 0.6, 0.75, 0.9])) for n in names]


def script(rng, lang, voices, span_ms, cache, density=1.0, start_ms=0):
    """Lines spoken one after another from `start_ms` for about `span_ms`: each
    {start, end, text} in ms plus its clip. Gaps vary; some are long, for music."""
    bank = SENTENCES[lang]
    order = list(range(len(bank)))
    rng.shuffle(order)
    lines, t, i = [], start_ms, 0
    while t < start_ms + span_ms:
        text = bank[order[i % len(order)]]
        i += 1
        path, samples = clip(cache, rng.choice(voices), text)
        length = samples * 1000 // RATE
        lines.append({"start": t, "end": t + length, "text": text, "clip": path})
        gap = rng.uniform(300, 2500) if rng.random() < 0.85 else rng.uniform(4000, 12000)
        t += length + int(gap / density)
    return lines


# ---- beds -------------------------------------------------------------


def piece(rng, cache, kind, seconds):
    """A music-like chord with tremolo, a tone, or a burst of noise, faded in and out."""
    if kind == "chord":
        root = rng.choice([110, 131, 147, 165, 196, 220, 262])
        third = 1.26 if rng.random() < 0.5 else 1.19
        gens = ["sine", str(root), "sine", "mix", str(round(root * third, 1)), "sine", "mix",
                str(round(root * 1.5, 1)), "triangle", "mix", str(root * 2)]
        effects = ["tremolo", str(rng.choice([3, 5, 7])), str(rng.choice([30, 50, 70]))]
    elif kind == "tone":
        gens = ["sine", str(rng.choice([440, 660, 880, 1000, 1200]))]
        effects = []
    else:
        gens = [rng.choice(["whitenoise", "brownnoise", "pinknoise"])]
        effects = ["lowpass", str(rng.choice([800, 2000, 6000]))]
    vol = rng.choice([0.08, 0.15, 0.25, 0.35])
    key = hashlib.sha1(repr((gens, effects, vol, seconds)).encode()).hexdigest()[:20]
    path = os.path.join(cache, "bed-" + key + ".wav")
    if not os.path.exists(path):
        fd, tmp = tempfile.mkstemp(dir=cache, suffix=".wav")
        os.close(fd)
        fade = min(0.5, seconds / 4)
        run(["sox", "-V1", "-R", "-n", "-r", str(RATE), "-b", "16", "-c", "1", tmp, "synth", str(seconds)] +
            gens + effects + ["fade", "t", str(fade), str(seconds), str(fade), "vol", str(vol)])
        os.replace(tmp, path)
    return path


def place(buffer, data, at_ms):
    """Copies 16-bit samples into `buffer` at `at_ms`, cut at its end."""
    at = at_ms * RATE // 1000 * 2
    room = len(buffer) - at
    if room > 0:
        buffer[at:at + min(room, len(data))] = data[:room]


def write_wav(path, data):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def bed(rng, cache, duration_ms, loud):
    """Music, tones and noise bursts that never overlap one another, over and between the
    speech; `loud` fills most of the film (a film without speech)."""
    buffer = bytearray(duration_ms * RATE // 1000 * 2)
    taken = []
    tries = (duration_ms // (4000 if loud else 15000)) + 2
    for _ in range(tries * 3):
        if len(taken) >= tries:
            break
        kind = rng.choice(["chord", "chord", "tone", "noise"])
        seconds = rng.choice([0.5, 1.0]) if kind == "tone" else rng.choice([3, 5, 8, 12])
        at = rng.randrange(0, max(1, duration_ms - 1000))
        span = (at, at + int(seconds * 1000))
        if any(a < span[1] and span[0] < b for a, b in taken):
            continue
        taken.append(span)
        place(buffer, pcm(piece(rng, cache, kind, seconds)), at)
    return buffer


def mix(work, speech, music, duration_ms, channels, noise, noise_level, name):
    """Speech, bed and a noise floor into one WAV of `channels` (2, or 6 with the
    speech in the centre, as films carry it)."""
    s, m, n = (os.path.join(work, f"{name}-{x}.wav") for x in "smn")
    write_wav(s, speech)
    write_wav(m, music)
    run(["sox", "-V1", "-R", "-n", "-r", str(RATE), "-b", "16", "-c", "2", n, "synth",
         f"{duration_ms * RATE // 1000}s", noise, "vol", str(noise_level)])
    out = os.path.join(work, f"{name}.wav")
    if channels == 2:
        remix = ["1,2v0.8,3", "1,2v0.8,4"]
    else:
        # As films are mixed: the dialogue leads in the centre, the surrounds
        # stay lower, so that a downmix weighs speech against the bed about as
        # the stereo mix does.
        remix = ["2v0.5,3v0.7", "2v0.5,4v0.7", "1,2v0.2,3v0.3", "2v0.4", "2v0.3,3v0.5",
                 "2v0.3,4v0.5"]
    run(["sox", "-V1", "-R", "-M", s, m, n, "-b", "16", out, "remix"] + remix + ["gain", "-n", "-1"])
    return out


# ---- one case -------------------------------------------------------------


def gaps(lines):
    """Cut points between lines: the middle of each gap of at least 300 ms."""
    return [(a["end"] + b["start"]) // 2 for a, b in zip(lines, lines[1:])
            if b["start"] - a["end"] >= 300]


def timeline(rng, lines, breaks, story_ms):
    """Segments of the film: ("story", from, to) in story time and ("extra", ms). Breaks are
    (kind, ms): an inserted scene the subtitle lacks, or a removed one it still has. Cuts fall
    in gaps between lines, at least SPAN apart and SPAN from either end, as breaks in a film
    are far apart: every piece keeps enough lines to be placed by."""
    cuts = [c for c in gaps(lines) if SPAN <= c <= story_ms - SPAN]
    inserts, removes = [], []
    for kind, length in breaks:
        free = [c for c in cuts if all(abs(c - x) >= SPAN for x, _ in inserts) and
                all(c <= a - SPAN or c >= b + SPAN for a, b in removes)]
        rng.shuffle(free)
        if kind == "insert" and free:
            inserts.append((free[0], length))
        elif kind == "remove":
            spans = [(a, b) for a in free for b in free if b - a >= 0.8 * length and
                     not any(a < y and x < b for x, y in removes + [(i, i) for i, _ in inserts])]
            if spans:
                removes.append(min(spans, key=lambda ab: abs(ab[1] - ab[0] - length)))
    points = sorted([(a, "insert", n) for a, n in inserts] + [(a, "remove", b) for a, b in removes])
    segments, at = [], 0
    for point, kind, value in points:
        segments.append(("story", at, point))
        if kind == "insert":
            segments.append(("extra", value))
            at = point
        else:
            at = value
    segments.append(("story", at, story_ms))
    return segments


def film_time(segments, t):
    """Where story time `t` falls in the film, or None where a scene was removed."""
    at = 0
    for seg in segments:
        if seg[0] == "extra":
            at += seg[1]
        elif seg[1] <= t < seg[2]:
            return at + t - seg[1]
        else:
            at += seg[2] - seg[1]
    return None


def film_length(segments):
    return sum(s[1] if s[0] == "extra" else s[2] - s[1] for s in segments)


def cues_of(rng, lines):
    """A subtitle's cue for each line: shown a little before the voice and held after it."""
    cues = [{"start": max(0, l["start"] - rng.randrange(0, 150)),
             "end": l["end"] + rng.randrange(100, 500), "text": l["text"]} for l in lines]
    for a, b in zip(cues, cues[1:]):  # one cue at a time on the screen
        a["end"] = max(a["start"] + 300, min(a["end"], b["start"] - 40))
    return cues


def build(recipe, out, cache):
    rng = random.Random(recipe["seed"])
    lang, fam = recipe["lang"], recipe["family"]
    voices = speakers(rng, lang, rng.choice([2, 3]))
    scale, offset = recipe["scale"], recipe["offsetMs"]
    intro = rng.randrange(800, 6000)
    if offset < 0:  # an opening long enough that no subtitle time falls before 0
        intro = max(intro, int(-offset / scale) + 1500)
    lines = script(rng, lang, voices, recipe["spanMs"], cache, start_ms=intro)
    story_ms = lines[-1]["end"] + rng.randrange(2000, 6000)
    segments = timeline(rng, lines, recipe["breaks"], story_ms)
    duration = film_length(segments)
    cues = cues_of(rng, lines)

    # The film's speech: the story's lines where the film keeps them, and lines of
    # their own in inserted scenes.
    speech = bytearray(duration * RATE // 1000 * 2)
    truth = []
    for line, cue in zip(lines, cues):
        at = film_time(segments, line["start"])
        if fam != "nospeech" and at is not None:
            place(speech, pcm(line["clip"]), at)
        truth.append(None if at is None else
                     [at - (line["start"] - cue["start"]), at + (cue["end"] - line["start"])])
    extra_at = 0
    for seg in segments:
        if seg[0] == "extra":
            for line in script(rng, lang, voices, seg[1] - 3000, cache,
                               density=rng.uniform(0.3, 1.0), start_ms=extra_at + 1000):
                place(speech, pcm(line["clip"]), line["start"])
            extra_at += seg[1]
        else:
            extra_at += seg[2] - seg[1]

    # What the subtitle says: its own version's times, or another film's lines.
    sub = []
    for cue, real in zip(cues, truth):
        if fam == "latestart" and cue["start"] < recipe["skipFirstMs"]:
            continue
        if fam == "right":
            if real is not None:
                sub.append(dict(cue, start=real[0], end=real[1], truth=real))
            continue
        sub.append(dict(cue, start=round(cue["start"] * scale + offset),
                        end=round(cue["end"] * scale + offset), truth=real))
    if fam in ("otherfilm", "nospeech"):
        other = random.Random(recipe["seed"] + 7919)
        olang = recipe["otherLang"]
        olines = script(other, olang, speakers(other, olang, 2), recipe["spanMs"], cache,
                        start_ms=other.randrange(1000, 20000))
        sub = [dict(c, truth=None) for c in cues_of(other, olines)]

    name = recipe["name"]
    with tempfile.TemporaryDirectory(dir=out) as work:
        noise = rng.choice(["pinknoise", "brownnoise", "whitenoise"])
        level = rng.choice([0.01, 0.02, 0.04]) * (2 if fam == "nospeech" else 1)
        music = bed(rng, cache, duration, fam == "nospeech")
        tracks = [mix(work, speech, music, duration, recipe["channels"], noise, level, "a")]
        if recipe["audioTracks"] == 2:  # a commentary in another language, timed on its own
            olang = recipe["otherLang"]
            other = bytearray(len(speech))
            for line in script(rng, olang, speakers(rng, olang, 2), duration - 4000, cache,
                               start_ms=rng.randrange(500, 4000)):
                place(other, pcm(line["clip"]), line["start"])
            tracks.append(mix(work, other, music, duration, 2, noise, level, "b"))
            if recipe["defaultTrack"] == 1:
                tracks.reverse()
        embedded = None
        if recipe["embedded"]:
            elang = recipe["embedded"]
            bank = SENTENCES[elang]
            kept = [{"start": r[0] + rng.randrange(-80, 81), "end": r[1] + rng.randrange(-80, 81),
                     "text": bank[i % len(bank)]}
                    for i, r in enumerate(truth) if r is not None and rng.random() > 0.1]
            embedded = os.path.join(work, "embedded.srt")
            with open(embedded, "wb") as f:
                f.write(write_subtitle(kept, "srt", SubtitleStyle()))
        film = os.path.join(out, f"{name}.{recipe['container']}")
        mux(recipe, tracks, embedded, duration, film + ".part")
        os.replace(film + ".part", film)

    fps = fps_value(recipe["fps"])
    style = SubtitleStyle(fps=fps, crlf=rng.random() < 0.3, bom=rng.random() < 0.3,
                          cp1252=lang != "en" and rng.random() < 0.3,
                          frame_header=rng.random() < 0.5, short_vtt=rng.random() < 0.5)
    subtitle = os.path.join(out, f"{name}.{lang}.{recipe['format']}")
    with open(subtitle, "wb") as f:
        f.write(write_subtitle(sub, recipe["format"], style))
    truth_sub = os.path.join(out, f"{name}.truth.srt")
    with open(truth_sub, "wb") as f:
        f.write(write_subtitle([dict(c, start=c["truth"][0], end=c["truth"][1])
                                for c in sub if c["truth"]], "srt", SubtitleStyle()))
    placed = []  # the breaks as they fell: a short story leaves no room for some
    for a, b in zip(segments, segments[1:]):
        if b[0] == "extra":
            placed.append(["insert", b[1]])
        elif a[0] == "story" and b[1] != a[2]:
            placed.append(["remove", b[1] - a[2]])
    entry = dict(recipe, breaks=placed, requestedBreaks=recipe["breaks"], film=os.path.basename(film), subtitle=os.path.basename(subtitle),
                 truthSubtitle=os.path.basename(truth_sub), durationMs=duration,
                 segments=segments, truth=[c["truth"] for c in sub], key=case_key(recipe))
    return entry


AUDIO_ARGS = {"aac": ["-c:a", "aac"], "ac3": ["-c:a", "ac3"], "opus": ["-c:a", "libopus"],
              "mp3": ["-c:a", "libmp3lame"]}


def mux(recipe, tracks, embedded, duration_ms, out):
    num, den = FPS[recipe["fps"]]
    seconds = f"{duration_ms / 1000:.3f}"
    args = ["ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
            f"color=c=black:s=64x36:r={num}/{den}:d={seconds}"]
    for t in tracks:
        args += ["-i", t]
    if embedded:
        args += ["-i", embedded]
    args += ["-map", "0:v"] + sum((["-map", f"{i + 1}:a"] for i in range(len(tracks))), [])
    if embedded:
        args += ["-map", f"{len(tracks) + 1}:s",
                 "-c:s", "mov_text" if recipe["container"] == "mp4" else "srt",
                 "-metadata:s:s:0", "language=" + LANGUAGE_TAG[recipe["embedded"]]]
    args += ["-c:v", "mpeg4", "-q:v", "31", "-g", "250"] + AUDIO_ARGS[recipe["codec"]]
    args += ["-b:a", "256k" if recipe["channels"] == 6 else "128k"]
    langs = [recipe["lang"], recipe.get("otherLang") or recipe["lang"]]
    if recipe["audioTracks"] == 2 and recipe["defaultTrack"] == 1:
        langs.reverse()
    for i in range(len(tracks)):
        args += [f"-metadata:s:a:{i}", "language=" + LANGUAGE_TAG[langs[i]]]
        if recipe["audioTracks"] == 2:
            is_default = (i == recipe["defaultTrack"])
            args += [f"-disposition:a:{i}", "default" if is_default else "0"]
    if recipe["container"] == "avi":
        args += ["-vtag", "XVID"]
    # Bit-exact: no random ids or encoder tags, so a seed makes the same bytes.
    container = {"mkv": "matroska"}.get(recipe["container"], recipe["container"])
    run(args + ["-fflags", "+bitexact", "-flags", "+bitexact", "-t", seconds, "-f", container,
                out])


# ---- the sets of cases -----------------------------------------------------


def case_key(recipe):
    return hashlib.sha1((VERSION + json.dumps(recipe, sort_keys=True)).encode()).hexdigest()[:16]


def spec_of(name, family, seed, **kw):
    recipe = {"name": name, "family": family, "seed": seed, "lang": "en", "container": "mkv",
            "codec": "aac", "channels": 2, "fps": "23.976", "subFps": None, "format": "srt",
            "scale": 1.0, "offsetMs": 0, "breaks": [], "skipFirstMs": 0, "spanMs": 70000,
            "audioTracks": 1, "defaultTrack": 0, "embedded": None, "otherLang": None}
    recipe.update(kw)
    if recipe["subFps"]:  # made for one rate, played at another
        recipe["scale"] = fps_value(recipe["fps"]) / fps_value(recipe["subFps"])
    recipe["expect"] = {"right": "fits", "otherfilm": "does-not-fit",
                      "nospeech": "cannot-tell"}.get(family, "fitted")
    return recipe


def small_set(seed):
    """Every family once or twice, short films: what the tests assert."""
    s = seed * 1000
    return [
        spec_of("offset-late", "offset", s + 1, offsetMs=37400, format="srt"),
        spec_of("offset-early", "offset", s + 2, offsetMs=-21800, container="mp4", codec="ac3",
                channels=6, fps="25", format="vtt", lang="de"),
        spec_of("rate-23976-25", "framerate", s + 3, fps="23.976", subFps="25",
                codec="opus", lang="fr"),
        spec_of("rate-25-23976", "framerate", s + 4, fps="25", subFps="23.976", offsetMs=4200,
                container="avi", codec="mp3"),
        spec_of("rate-30-24", "framerate", s + 5, fps="30", subFps="24", offsetMs=-3000,
                container="mp4", codec="aac", lang="es"),
        spec_of("break-insert", "breaks", s + 6, breaks=[["insert", 25000]], spanMs=110000),
        spec_of("break-two", "breaks", s + 7, breaks=[["insert", 20000], ["remove", 22000]],
                spanMs=190000, container="mp4", lang="it"),
        spec_of("right", "right", s + 8, codec="ac3", channels=6, fps="24"),
        spec_of("other-film", "otherfilm", s + 9, container="mp4", otherLang="en"),
        spec_of("late-start", "latestart", s + 10, skipFirstMs=40000, offsetMs=12000,
                spanMs=90000, fps="29.97"),
        spec_of("format-ass", "format", s + 11, format="ass", offsetMs=-8500, lang="fr"),
        spec_of("format-microdvd", "format", s + 12, format="sub", offsetMs=15250, fps="25",
                container="avi", codec="ac3", channels=6),
        spec_of("two-tracks", "twotracks", s + 13, audioTracks=2, defaultTrack=1,
                otherLang="de", offsetMs=9000),
        spec_of("text-track", "texttrack", s + 14, embedded="fr", offsetMs=-6000, fps="25",
                subFps="23.976"),
        spec_of("no-speech", "nospeech", s + 15, otherLang="en", codec="mp3"),
    ]


def full_set(seed, per_family):
    """`per_family` random cases of each family, every frame-rate pair among them."""
    out = []
    rates = list(FPS)
    pairs = [(a, b) for a in rates for b in rates if a != b]
    for fam in FAMILIES:
        for i in range(per_family):
            r = random.Random(f"{seed}:{fam}:{i}")
            container, codec, channels = r.choice(LAYOUTS)
            kw = dict(lang=r.choice(list(SENTENCES)), container=container, codec=codec,
                      channels=channels, fps=r.choice(rates), format=r.choice(FORMATS),
                      spanMs=r.randrange(60000, 160000), offsetMs=r.randrange(-90000, 90001))
            if fam == "framerate":
                kw["fps"], kw["subFps"] = pairs[i % len(pairs)]
                kw["offsetMs"] = r.randrange(-30000, 30001)
            elif fam == "breaks":
                lengths = [r.randrange(20000, 180001) for _ in range(r.randrange(1, 4))]
                shrink = min(1.0, 240000 / sum(lengths))  # films stay within a few minutes
                kw["spanMs"] = r.randrange(240000, 420000)  # room for three breaks
                kw["breaks"] = []
                for n in lengths:  # a removed scene leaves most of the story in the film
                    kind = r.choice(["insert", "remove"])
                    n = max(20000, int(n * shrink))
                    kw["breaks"].append([kind, n if kind == "insert" else
                                         min(n, int(0.3 * kw["spanMs"]))])
                kw["offsetMs"] = r.choice([0, r.randrange(-10000, 10001)])
            elif fam == "latestart":
                kw["skipFirstMs"] = r.randrange(45000, 90000)
                kw["spanMs"] = r.randrange(130000, 170000)
            elif fam == "twotracks":
                kw.update(audioTracks=2, defaultTrack=r.randrange(2),
                          container=r.choice(["mkv", "mp4"]), otherLang=r.choice(list(SENTENCES)))
            elif fam == "texttrack":
                kw.update(container=r.choice(["mkv", "mp4"]), embedded=r.choice(list(SENTENCES)))
                if r.random() < 0.5:
                    kw["subFps"] = r.choice([x for x in rates if x != kw["fps"]])
            elif fam in ("otherfilm", "nospeech"):
                kw["otherLang"] = r.choice([kw["lang"], r.choice(list(SENTENCES))])
            if fam == "format":
                kw["format"] = FORMATS[i % len(FORMATS)]
            if fam in ("right", "otherfilm", "nospeech"):
                kw["offsetMs"] = 0
            out.append(spec_of(f"{fam}-{i:02d}", fam, r.randrange(1 << 30), **kw))
    return out


def make_case(job):
    recipe, out, cache = job
    marker = os.path.join(out, recipe["name"] + ".case.json")
    try:
        with open(marker) as f:
            entry = json.load(f)
        if entry.get("key") == case_key(recipe) and os.path.exists(os.path.join(out, entry["film"])):
            return entry
    except (OSError, ValueError):
        pass
    entry = build(recipe, out, cache)
    with open(marker + ".part", "w") as f:
        json.dump(entry, f)
    os.replace(marker + ".part", marker)
    return entry


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--small", action="store_true", help="the tests' set (default)")
    parser.add_argument("--full", action="store_true", help="the accuracy figures' set")
    parser.add_argument("--per-family", type=int, default=24)
    parser.add_argument("--seed", type=int, default=27)
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    parser.add_argument("--cache", help="espeak clips and beds (default OUT/../film-cache)")
    parser.add_argument("--long", type=float, help="one long film of this many seconds")
    parser.add_argument("--codec", default="aac", choices=["aac", "ac3"])
    parser.add_argument("--cues", help="--long: where to write its cues (JSON)")
    args = parser.parse_args()
    cache = args.cache or os.path.join(os.path.dirname(os.path.abspath(args.out)), "film-cache")
    os.makedirs(cache, exist_ok=True)
    if args.long:
        from film_long import make_long
        make_long(args.out, args.long, args.codec, args.seed, cache, args.cues)
        return
    os.makedirs(args.out, exist_ok=True)
    recipes = full_set(args.seed, args.per_family) if args.full else small_set(args.seed)
    jobs = [(s, args.out, cache) for s in recipes]
    with multiprocessing.Pool(max(1, args.jobs)) as pool:
        entries = pool.map(make_case, jobs, chunksize=1)
    with open(os.path.join(args.out, "manifest.jsonl.part"), "w") as f:
        for e in entries:
            f.write(json.dumps(e) + "\n")
    os.replace(os.path.join(args.out, "manifest.jsonl.part"),
               os.path.join(args.out, "manifest.jsonl"))
    print(f"{len(entries)} cases in {args.out}")


if __name__ == "__main__":
    main()
