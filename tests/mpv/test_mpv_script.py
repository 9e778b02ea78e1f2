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


# The spoken film's cues: (start in ms, text); starts irregular, so that no
# other offset lines up with the speech.
LINES = [(800, "The night was cold and empty."), (4600, "Somebody left the lights on."),
         (9900, "We should go back home now."), (13400, "I heard a noise downstairs."),
         (18700, "Keep the door shut tight."), (21900, "Nobody answers the telephone."),
         (27300, "Morning will come soon enough."), (31000, "Then we can all leave together.")]
SHIFT_MS = 2400  # the film's speech comes this much after each cue
FILM_SECONDS = 38


def srt_time(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def spoken_film(folder, name):
    """A film of espeak-ng speaking each cue SHIFT_MS after its time, with a
    tiny black picture (ffmpeg), and the SubRip text of the cues; the cues
    as (start, end, text)."""
    args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=64x36:r=25"]
    cues, filters, mix = [], "", ""
    for n, (start, text) in enumerate(LINES, 1):
        wav = os.path.join(folder, "line%d.wav" % n)
        subprocess.run(["espeak-ng", "-v", "en", "-w", wav, text], check=True)
        with wave.open(wav) as w:
            length = w.getnframes() * 1000 // w.getframerate()
        cues.append((start, start + max(length, 500), text))
        args += ["-i", wav]
        filters += "[%d:a]adelay=%d:all=1[a%d];" % (n, start + SHIFT_MS, n)
        mix += "[a%d]" % n
    filters += mix + "amix=inputs=%d:normalize=0,apad[a]" % len(LINES)
    movie = os.path.join(folder, name)
    subprocess.run(args + ["-filter_complex", filters, "-map", "0:v", "-map", "[a]",
                           "-t", str(FILM_SECONDS), "-c:v", "libx264", "-preset", "ultrafast",
                           "-c:a", "aac", "-ar", "48000", movie], check=True)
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
        wait_for("mpv's IPC socket", lambda: os.path.exists(socket_path) or self.check_mpv())
        self.ipc = Ipc(socket_path)
        self.addCleanup(self.ipc.close)
        wait_for("mpv playing the file",
                 lambda: self.ipc.command("get_property", "path").get("data") == movie)

    def check_mpv(self):
        if self.mpv.poll() is not None:
            raise AssertionError("mpv ended early:\n" + self.mpv.stdout.read().decode("utf-8", "replace"))
        return False

    def end_mpv(self):
        if self.mpv.poll() is None:
            self.mpv.send_signal(signal.SIGTERM)
        try:
            self.mpv.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.mpv.kill()
            self.mpv.wait()
        self.mpv.stdout.close()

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

        # Again: the file is there, it is not added twice.
        self.assertEqual(self.ipc.command("keypress", "Alt+q").get("error"), "success")
        time.sleep(2)
        self.assertEqual(len(self.subtitle_tracks()), 1)

        self.ipc.command("quit")
        self.assertEqual(self.mpv.wait(timeout=10), 0)
        # What the on-screen message said, as mpv's log shows it.
        log = self.mpv.stdout.read().decode("utf-8", "replace")
        self.assertIn("[quenmark] saved and loaded: en", log)
        # The fetch fitted what it saved: a film of silence has no speech to fit to.
        self.assertIn("[quenmark] saved and loaded: en; its fit cannot be told", log)

    def test_the_fit_key_fits_the_loaded_subtitle_and_reloads_it(self):
        for tool in ("espeak-ng", "ffmpeg"):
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
        # Held where the second line is spoken, just after the cue as it is ends.
        start, end, line = cues[1]
        at = (start + SHIFT_MS + 300) / 1000.0
        self.assertLess(end / 1000.0, at)
        self.ipc.command("set_property", "pause", True)
        self.ipc.command("seek", at, "absolute+exact")
        self.assertFalse(self.ipc.command("get_property", "sub-text").get("data"))

        self.assertEqual(self.ipc.command("keypress", "Alt+f").get("error"), "success")
        wait_for("the fitted subtitle file", lambda: read(subtitle) != text, 120)
        # The player shows the fitted file: the line is on screen where it is spoken.
        def line_shown():
            self.ipc.command("seek", at, "absolute+exact")
            return self.ipc.command("get_property", "sub-text").get("data") == line
        wait_for("the reloaded subtitle", line_shown)
        self.assertEqual(len(self.subtitle_tracks()), 1)

        self.ipc.command("quit")
        self.assertEqual(self.mpv.wait(timeout=10), 0)
        log = self.mpv.stdout.read().decode("utf-8", "replace")
        self.assertIn("[quenmark] no subtitle file is loaded", log)
        self.assertRegex(log, r"\[quenmark\] fitted its timing \(\+2\.[345] s\) *\n")


if __name__ == "__main__":
    unittest.main()
