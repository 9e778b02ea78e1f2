"""The mpv script: mpv plays a small generated file headless, its keys are
pressed over mpv's IPC socket. Alt+q runs quenmark-cli fetch against the
local test service, and mpv ends up with the subtitle as a track; Alt+f runs
quenmark-cli fit on the loaded subtitle of a spoken film and reloads it.
"""

import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SCRIPT = os.path.join(ROOT, "packaging", "mpv", "quenmark.lua")
WAIT_SECONDS = 30


def silent_wav(path, seconds):
    """A mono 8 kHz 8-bit WAV of silence: enough for mpv to play a "movie"."""
    rate = 8000
    data = b"\x80" * (rate * seconds)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, rate, rate, 1, 8) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)


# The spoken film's lines: (where the cue starts in ms, text). The speech
# comes SHIFT_MS after each cue.
LINES = [(1500, "Where were you last night when the lights went out?"),
         (5783, "I told you already, I was at the station."), (10204, "Nobody saw you there."),
         (14215, "Then nobody was looking."), (19492, "The train to the coast leaves at nine."),
         (24103, "We could still make it if we run."), (28883, "Bring the map and the small lamp."),
         (33000, "Do you hear that sound from the hill?"),
         (36984, "It is only the wind in the old mill."), (40920, "Tomorrow we will know the truth."),
         (44760, "Keep your voice down, they are listening."),
         (49382, "I never wanted any of this to happen.")]
SHIFT_MS = 2400
FILM_SECONDS = 60  # on half a minute the fit may take a stray speed for the shift
RATE = 22050  # espeak-ng's WAV: mono, 16 bits


def srt_time(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def spoken_film(folder, name):
    """A film of espeak-ng saying each line SHIFT_MS after its cue over a quiet
    bed (sox), with a tiny black picture (ffmpeg); its SubRip text and cues
    as (start, end, text)."""
    parts, cues, at = [], [], 0  # at: samples so far
    for n, (start, text) in enumerate(LINES, 1):
        raw = os.path.join(folder, "raw%d.wav" % n)
        clip = os.path.join(folder, "line%d.wav" % n)
        subprocess.run(["espeak-ng", "-v", "en", "-w", raw, text], check=True)
        # Without espeak's own silence before and after, the cue is where the voice is.
        subprocess.run(["sox", raw, clip, "silence", "1", "0.02", "0.5%", "reverse",
                        "silence", "1", "0.02", "0.5%", "reverse"], check=True)
        begin = (start + SHIFT_MS) * RATE // 1000
        gap = os.path.join(folder, "gap%d.wav" % n)
        # In seconds: a count of samples would be read at the null input's own rate.
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", gap,
                        "trim", "0", "%.6f" % ((begin - at) / RATE)], check=True)
        with wave.open(clip) as w:
            length = w.getnframes()
        parts += [gap, clip]
        cues.append((start, start + length * 1000 // RATE, text))
        at = begin + length
    speech = os.path.join(folder, "speech.wav")
    subprocess.run(["sox"] + parts + [speech, "pad", "0", "%.6f" % (FILM_SECONDS - at / RATE)],
                   check=True)
    bed = os.path.join(folder, "bed.wav")
    subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", bed,
                    "synth", str(FILM_SECONDS), "pinknoise"], check=True)
    track = os.path.join(folder, "track.wav")
    subprocess.run(["sox", "-m", "-v", "0.9", speech, "-v", "0.02", bed, track], check=True)
    movie = os.path.join(folder, name)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=black:s=64x36:r=25", "-i", track, "-t", str(FILM_SECONDS),
                    "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ar", "48000",
                    "-shortest", movie], check=True)
    text = "".join("%d\n%s --> %s\n%s\n\n" % (n, srt_time(a), srt_time(b), t)
                   for n, (a, b, t) in enumerate(cues, 1))
    return movie, text, cues


def read(path):
    with open(path) as f:
        return f.read()


def wait_for(what, probe, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


class Ipc:
    """mpv's JSON IPC: one request at a time, events skipped."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 0

    def command(self, *args):
        self.next_id += 1
        self.sock.sendall(json.dumps({"command": list(args), "request_id": self.next_id}).encode()
                          + b"\n")
        while True:
            while b"\n" not in self.buffer:
                self.buffer += self.sock.recv(65536)
            line, self.buffer = self.buffer.split(b"\n", 1)
            reply = json.loads(line)
            if reply.get("request_id") == self.next_id:
                return reply

    def close(self):
        self.sock.close()


class MpvScriptTest(unittest.TestCase):
    def setUp(self):
        self.cli = os.environ.get("QUENMARK_CLI")
        self.service_exe = os.environ.get("QUENMARK_TESTSERVICE")
        if not self.cli or not self.service_exe:
            raise unittest.SkipTest("QUENMARK_CLI and QUENMARK_TESTSERVICE name the programs")
        if not shutil.which("mpv"):
            raise unittest.SkipTest("mpv is not installed")
        self.folder = tempfile.mkdtemp(prefix="quenmark-mpv-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        # The REST face answers every search with its catalogue; it stops
        # when its input closes.
        self.service = subprocess.Popen([self.service_exe, "--rest", "--results", "12"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(self.stop, self.service)
        port = int(self.service.stdout.readline().decode().split()[1])
        self.endpoint = "http://127.0.0.1:%d/api/v1" % port
        self.mpv = None

    def stop(self, process):
        process.stdin.close()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        process.stdout.close()

    def start_mpv(self, movie):
        # quenmark-cli on the PATH, as the script finds it by default; its
        # settings (the languages) in the user's config folder.
        config = os.path.join(self.folder, "xdg", "quenmark")
        os.makedirs(config)
        with open(os.path.join(config, "config.ini"), "w") as f:
            f.write("[config]\nLanguages=eng\n")
        bin_dir = os.path.join(self.folder, "bin")
        os.makedirs(bin_dir)
        os.symlink(self.cli, os.path.join(bin_dir, "quenmark-cli"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                   HOME=self.folder, XDG_CONFIG_HOME=os.path.join(self.folder, "xdg"),
                   XDG_CACHE_HOME=os.path.join(self.folder, "cache"),
                   QUENMARK_ENDPOINT=self.endpoint, QUENMARK_API_KEY="quenmark-test-key")
        socket_path = os.path.join(self.folder, "mpv.socket")
        # No user config; the movie lasts 60 s, so mpv ends by itself even
        # if this test dies.
        self.mpv = subprocess.Popen(
            ["mpv", "--no-config", "--vo=null", "--ao=null", "--idle=no", "--pause=no",
             "--input-ipc-server=" + socket_path, "--script=" + SCRIPT, movie],
            env=env, cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT)
        self.addCleanup(self.end_mpv)
        # What mpv prints, read as it comes, so a test can wait for a message.
        self.output = []
        self.reader = threading.Thread(target=self.collect, daemon=True)
        self.reader.start()
        wait_for("mpv's IPC socket", lambda: os.path.exists(socket_path) or self.check_mpv())
        self.ipc = Ipc(socket_path)
        self.addCleanup(self.ipc.close)
        wait_for("mpv playing the file",
                 lambda: self.ipc.command("get_property", "path").get("data") == movie)

    def check_mpv(self):
        if self.mpv.poll() is not None:
            self.reader.join(10)
            raise AssertionError("mpv ended early:\n" + self.log())
        return False

    def end_mpv(self):
        if self.mpv.poll() is None:
            self.mpv.send_signal(signal.SIGTERM)
        try:
            self.mpv.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.mpv.kill()
            self.mpv.wait()
        self.reader.join(10)
        self.mpv.stdout.close()

    def collect(self):
        for line in iter(self.mpv.stdout.readline, b""):
            self.output.append(line.decode("utf-8", "replace"))

    def log(self):
        return "".join(self.output)

    def ended_log(self):
        """Everything mpv printed, once it has ended."""
        self.reader.join(10)
        return self.log()

    def subtitle_tracks(self):
        tracks = self.ipc.command("get_property", "track-list").get("data") or []
        return [t for t in tracks if t.get("type") == "sub"]

    def test_the_key_fetches_and_loads_the_subtitle_while_playing(self):
        movie = os.path.join(self.folder, "Charade.1963.avi")
        silent_wav(movie, 60)
        self.start_mpv(movie)
        self.assertEqual(self.subtitle_tracks(), [])

        self.assertEqual(self.ipc.command("keypress", "Alt+q").get("error"), "success")
        tracks = wait_for("a subtitle track", self.subtitle_tracks)
        self.assertEqual(len(tracks), 1)
        self.assertTrue(tracks[0].get("external"))
        self.assertTrue(tracks[0].get("selected"))
        saved = tracks[0]["external-filename"]
        self.assertEqual(os.path.dirname(saved), self.folder)
        self.assertTrue(os.path.basename(saved).startswith("Charade.1963."))
        self.assertTrue(os.path.isfile(saved))
        # Playback went on meanwhile.
        self.assertFalse(self.ipc.command("get_property", "pause").get("data"))
        self.assertFalse(self.ipc.command("get_property", "idle-active").get("data"))

        # Again: the file is there, it is not added twice. The script adds
        # tracks before it reports how a fetch ended: the second report ends it.
        report = re.compile(r"^\[quenmark\] (?!looking for subtitles)", re.M)
        self.assertEqual(self.ipc.command("keypress", "Alt+q").get("error"), "success")
        wait_for("the second fetch's report", lambda: len(report.findall(self.log())) >= 2)
        self.assertEqual(len(self.subtitle_tracks()), 1)

        self.ipc.command("quit")
        self.assertEqual(self.mpv.wait(timeout=10), 0)
        # What the on-screen message said, as mpv's log shows it.
        log = self.ended_log()
        self.assertIn("[quenmark] saved and loaded: en", log)
        # The fetch fitted what it saved: a film of silence has no speech to fit to.
        self.assertIn("[quenmark] saved and loaded: en; its fit cannot be told", log)

    def test_the_fit_key_fits_the_loaded_subtitle_and_reloads_it(self):
        for tool in ("espeak-ng", "sox", "ffmpeg"):
            if not shutil.which(tool):
                raise unittest.SkipTest(tool + " is not installed")
        movie, text, cues = spoken_film(self.folder, "Night.mkv")
        self.start_mpv(movie)

        # No subtitle file loaded: nothing to fit, and it says so.
        self.assertEqual(self.ipc.command("keypress", "Alt+f").get("error"), "success")

        # The user loads the subtitle that came with another download.
        subtitle = os.path.join(self.folder, "Night.en.srt")
        with open(subtitle, "w") as f:
            f.write(text)
        self.assertEqual(self.ipc.command("sub-add", subtitle, "select").get("error"), "success")
        wait_for("the subtitle track", self.subtitle_tracks)
        # Held in the middle of where a short line is spoken, after its cue as
        # it is has ended: a fit a few tens of milliseconds off still shows it.
        start, end, line = next(cue for cue in cues if 1000 <= cue[1] - cue[0] < SHIFT_MS - 400)
        at = (start + SHIFT_MS + (end - start) / 2) / 1000.0
        self.ipc.command("set_property", "pause", True)
        self.ipc.command("seek", at, "absolute+exact")
        self.assertFalse(self.ipc.command("get_property", "sub-text").get("data"))

        self.assertEqual(self.ipc.command("keypress", "Alt+f").get("error"), "success")
        verdict = re.compile(r"\[quenmark\] ((fitted|it fits|its ).*?) *\n")
        said = wait_for("the fit's verdict", lambda: verdict.search(self.log()), 120).group(1)
        self.assertRegex(said, r"^fitted its timing \(\+2\.[345] s\)$")
        self.assertNotEqual(read(subtitle), text)
        # The player shows the fitted file: the line is on screen where it is spoken.
        # A seek takes effect a moment later: seek now and then, and read the
        # text in between.
        probes = [0]

        def line_shown():
            if probes[0] % 5 == 0:
                self.ipc.command("seek", at, "absolute+exact")
            probes[0] += 1
            return self.ipc.command("get_property", "sub-text").get("data") == line
        wait_for("the reloaded subtitle", line_shown)
        self.assertEqual(len(self.subtitle_tracks()), 1)

        self.ipc.command("quit")
        self.assertEqual(self.mpv.wait(timeout=10), 0)
        self.assertIn("[quenmark] no subtitle file is loaded", self.ended_log())


if __name__ == "__main__":
    unittest.main()
