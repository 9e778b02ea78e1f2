"""One long film for the benchmarks: lines spoken one after another with gaps, over a bed
of pink noise and a slow chord, streamed into ffmpeg so that no hours-long WAV is ever
written. Its SubRip subtitle (the lines' true times) goes beside it."""

import os
import random
import subprocess

from film_sentences import SENTENCES, VOICES
from film_subtitles import SubtitleStyle, write_subtitle
from films import RATE, clip, pcm

CODECS = {"aac": (["-c:a", "aac", "-b:a", "160k"], "stereo"),
          "ac3": (["-c:a", "ac3", "-b:a", "448k"], "5.1")}


def make_long(out, seconds, codec, seed, cache, cues_path):
    rng = random.Random(seed)
    clips = []
    for lang in ("en", "de", "fr"):
        for voice in VOICES[lang][:2]:
            v = (voice, rng.randrange(140, 185, 5), rng.randrange(35, 70, 5), 0.8)
            clips += [(clip(cache, v, text), text) for text in SENTENCES[lang]]
    datas = {}
    total = int(seconds * RATE)
    args, layout = CODECS[codec]
    chord = ("0.04*(sin(2*PI*220*t)+sin(2*PI*277.2*t)+sin(2*PI*329.6*t))"
             "*(0.6+0.4*sin(2*PI*0.15*t))")
    # Speech on its own channel until the end: in 5.1 it is the centre, as in films.
    pan = ("stereo|FL=c0+c1|FR=c0+c1" if layout == "stereo" else
           "5.1|FL=0.7*c1|FR=0.7*c1|FC=c0+0.3*c1|LFE=0.4*c1|BL=0.5*c1|BR=0.5*c1")
    part = out + ".part"
    ffmpeg = subprocess.Popen(
        ["ffmpeg", "-nostdin", "-y", "-v", "error",
         "-f", "s16le", "-ar", str(RATE), "-ac", "1", "-i", "pipe:0",
         "-f", "lavfi", "-i", f"anoisesrc=color=pink:amplitude=0.02:r={RATE}:d={seconds}",
         "-f", "lavfi", "-i", f"aevalsrc={chord}:s={RATE}:d={seconds}",
         "-f", "lavfi", "-i", f"color=c=black:s=32x18:r=24000/1001:d={seconds}",
         "-filter_complex",
         f"[1:a][2:a]amix=inputs=2:normalize=0[bed];[0:a][bed]join=inputs=2:"
         f"channel_layout=stereo,pan={pan}[a]",
         "-map", "3:v", "-map", "[a]", "-c:v", "mpeg4", "-q:v", "31", "-g", "2400"] + args +
        ["-t", str(seconds), "-f", "matroska", part], stdin=subprocess.PIPE)
    cues, written = [], 0
    while written < total:
        gap = int(RATE * (rng.uniform(0.3, 2.2) if rng.random() < 0.9 else rng.uniform(4, 12)))
        (path, samples), text = rng.choice(clips)
        if written + gap + samples > total:
            break
        if path not in datas:
            datas[path] = pcm(path)
        ffmpeg.stdin.write(bytes(2 * gap))
        start = (written + gap) * 1000 // RATE
        ffmpeg.stdin.write(datas[path])
        written += gap + samples
        cues.append({"start": start - 100, "end": written * 1000 // RATE + 300, "text": text})
    ffmpeg.stdin.write(bytes(2 * (total - written)))
    ffmpeg.stdin.close()
    if ffmpeg.wait() != 0:
        raise SystemExit("ffmpeg could not make " + out)
    if cues_path:
        with open(cues_path, "wb") as f:
            f.write(write_subtitle(cues, "srt", SubtitleStyle()))
    os.replace(part, out)
    print(f"{len(cues)} cues over {seconds:.0f} s in {out}")
