"""The whole program, end to end: the real window against the demo service.

The window runs offscreen with a sample movie file on its command line, so
the first search runs by itself. The page it shows is read through the
browser's DevTools endpoint (loopback only); nothing in the program is there
for the test. Closing the window (SIGTERM) must log out and exit 0.
"""

import json
import os
import re
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEMO_DIR = os.path.join(ROOT, "tools", "demo")
sys.path.insert(0, DEMO_DIR)

import devtools  # noqa: E402
import samples  # noqa: E402
import subtitles  # noqa: E402

SAMPLE = "Night.of.the.Living.Dead.1968.avi"
# A quoted entry keeps its commas: this whole list becomes the language text,
# and at 15 characters it is complete, so the command-line file searches at once.
LANGUAGES = "eng,hun,ger,pob"
CONFIG = '[config]\nLanguages="%s",all\n' % LANGUAGES
IMDB_BASE = "https://www.imdb.com"

START_SECONDS = 90   # the demo's port line; the browser's DevTools line
PAGE_SECONDS = 120   # the first search's results page
CLOSE_SECONDS = 60   # from SIGTERM to the program's exit
POLL_SECONDS = 0.5

# Row by row, the page lists the subtitles like this; the heading counts them.
PAGE_EXPRESSION = """JSON.stringify({
  url: location.href,
  heading: document.querySelector('h3') ? document.querySelector('h3').textContent : null,
  rows: Array.from(document.querySelectorAll('body > div')).map(function (row) {
    return {text: row.textContent,
            links: Array.from(row.querySelectorAll('a')).map(function (a) {
              return a.getAttribute('href'); })};
  }),
  status: document.getElementById('status') ? document.getElementById('status').textContent : null
})"""


def quenmark_executable():
    exe = os.environ.get("QUENMARK_EXE") or os.path.join(ROOT, "build", "full", "app", "quenmark")
    if not os.path.isfile(exe):
        raise unittest.SkipTest("no quenmark executable at %s (set QUENMARK_EXE)" % exe)
    return exe


def free_loopback_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(what, seconds, probe):
    """probe() until it returns something true; fails after the given time."""
    deadline = time.monotonic() + seconds
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = probe()
            if value:
                return value
        except (OSError, ValueError, devtools.DevToolsError) as error:
            last_error = error
        time.sleep(POLL_SECONDS)
    raise AssertionError("timed out after %d s waiting for %s (last error: %s)"
                         % (seconds, what, last_error))


def expected_rows(sample_path, demo_base):
    """The sample's subtitles in the demo catalogue, as the page must order them."""
    with open(sample_path, "rb") as f:
        data = f.read()
    query = {"sublanguageid": LANGUAGES, "moviehash": samples.movie_hash(data),
             "moviebytesize": str(len(data))}
    found = subtitles.search(subtitles.build(demo_base), [query])
    ordered = sorted(found, key=lambda m: (m["MovieName"], float(m["MovieYear"]), m["ISO639"],
                                           -int(m["SubDownloadsCnt"])))
    return found, ordered


def row_text(position, m):
    return "%d. %s - %s(%s) - %s -%s - %s" % (
        position, m["IDMovieImdb"], m["MovieName"], m["MovieYear"], m["MovieReleaseName"],
        m["ISO639"], m["SubDownloadsCnt"])


class Processes:
    """The demo service and the program; whatever happens, both end with the test."""

    def __init__(self, test):
        self.folder = tempfile.mkdtemp(prefix="quenmark-e2e-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        test.addCleanup(self.stop_all)
        self.demo = None
        self.program = None
        self.demo_log = open(os.path.join(self.folder, "demo.log"), "w+b")
        self.program_log = open(os.path.join(self.folder, "quenmark.log"), "w+b")

    def start_demo(self):
        samples_dir = os.path.join(self.folder, "samples")
        self.demo = subprocess.Popen(
            [sys.executable, os.path.join(DEMO_DIR, "demo_service.py"), "--port", "0",
             "--make-samples", samples_dir, "--lifetime", "600"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.demo_log)
        # Raw reads: a buffered reader could hold lines the selector never sees.
        output = b""
        with selectors.DefaultSelector() as selector:
            selector.register(self.demo.stdout, selectors.EVENT_READ)
            deadline = time.monotonic() + START_SECONDS
            while ("SAMPLE " + os.path.join(samples_dir, SAMPLE) + "\n").encode() not in output:
                if not selector.select(timeout=max(deadline - time.monotonic(), 0)):
                    raise AssertionError("the demo service printed %r and then nothing" % output)
                chunk = os.read(self.demo.stdout.fileno(), 65536)
                if not chunk:
                    raise AssertionError("the demo service ended early: %s" % self.demo_text())
                output += chunk
        lines = output.decode("utf-8").splitlines()
        port = int(lines[0].split()[1])
        return port, os.path.join(samples_dir, SAMPLE)

    def start_program(self, exe, endpoint, devtools_port, *args):
        # A copy beside its own config.ini: the program reads it from its folder.
        program_dir = os.path.join(self.folder, "app")
        os.mkdir(program_dir)
        copy = os.path.join(program_dir, "quenmark")
        shutil.copy2(exe, copy)
        with open(os.path.join(program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write(CONFIG)
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-background-networking",
            "QTWEBENGINE_REMOTE_DEBUGGING": "127.0.0.1:%d" % devtools_port,
            "QUENMARK_ENDPOINT": endpoint,
        })
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        # A group of its own, so the browser's helper processes can be ended with it.
        self.program = subprocess.Popen([copy, *args], cwd=self.folder, env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.program_log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def demo_text(self):
        self.demo_log.flush()
        self.demo_log.seek(0)
        return self.demo_log.read().decode("utf-8", "replace")

    def program_text(self):
        self.program_log.flush()
        self.program_log.seek(0)
        return self.program_log.read().decode("utf-8", "replace")

    def stop_all(self):
        if self.program is not None:
            if self.program.poll() is None:
                self.program.kill()
            self.program.wait(timeout=CLOSE_SECONDS)
            try:
                os.killpg(self.program.pid, signal.SIGKILL)  # helpers left behind, if any
            except (ProcessLookupError, PermissionError):
                pass
        if self.demo is not None:
            if self.demo.poll() is None:
                self.demo.stdin.close()  # the service stops when its input closes
                try:
                    self.demo.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    self.demo.kill()
                    self.demo.wait()
            self.demo.stdout.close()
            if not self.demo.stdin.closed:
                self.demo.stdin.close()
        self.demo_log.close()
        self.program_log.close()


class EndToEndTest(unittest.TestCase):
    def test_command_line_file_shows_sorted_results_and_closing_logs_out(self):
        exe = quenmark_executable()
        run = Processes(self)
        port, sample = run.start_demo()
        base = "http://127.0.0.1:%d" % port
        found, ordered = expected_rows(sample, base)
        # The fixture must be able to tell a sorted page from an unsorted one.
        self.assertGreater(len(ordered), 3)
        self.assertNotEqual([m["IDSubtitleFile"] for m in found],
                            [m["IDSubtitleFile"] for m in ordered])

        devtools_port = free_loopback_port()
        run.start_program(exe, base + "/xml-rpc", devtools_port, sample)
        wait_for("the program's DevTools endpoint", START_SECONDS,
                 lambda: "DevTools listening on ws://127.0.0.1:%d/" % devtools_port
                 in run.program_text() or self._check_running(run))

        page = wait_for("the results page", PAGE_SECONDS,
                        lambda: self._check_running(run) or self._results_page(devtools_port))

        self.assertEqual(page["heading"], "Results: %d" % len(ordered))
        # Compared as shown: the html output puts line breaks between the tags.
        self.assertEqual([" ".join(row["text"].split()) for row in page["rows"]],
                         [row_text(n, m) for n, m in enumerate(ordered, 1)])
        self.assertEqual([row["links"] for row in page["rows"]],
                         [[IMDB_BASE + "/title/tt%s/" % m["IDMovieImdb"], m["ZipDownloadLink"]]
                          for m in ordered])
        self.assertEqual(page["status"], "Status:\t200 OK")

        # Closing the window the ordinary way: it logs out, then exits cleanly.
        run.program.send_signal(signal.SIGTERM)
        try:
            status = run.program.wait(timeout=CLOSE_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail("the program did not close within %d s after SIGTERM" % CLOSE_SECONDS)
        self.assertEqual(status, 0, run.program_text()[-3000:])

        calls = [line for line in run.demo_text().splitlines()
                 if re.match(r"demo: (LogIn|LogOut|NoOperation|SearchSubtitles) ", line)]
        self.assertRegex(calls[0], r"^demo: LogIn .*session=anonymous -> 200 OK$")
        searches = [line for line in calls if line.startswith("demo: SearchSubtitles ")]
        self.assertEqual(len(searches), 1, calls)
        self.assertIn('sublanguageid="%s"' % LANGUAGES, searches[0])
        self.assertIn('moviehash="%s"' % ordered[0]["MovieHash"], searches[0])
        self.assertEqual(calls[-1], "demo: LogOut session=anonymous -> 200 OK", calls)

    def _check_running(self, run):
        if run.program.poll() is not None:
            raise AssertionError("the program ended early (status %s):\n%s"
                                 % (run.program.returncode, run.program_text()[-3000:]))
        return False

    def _results_page(self, devtools_port):
        """The results page once it is complete, else None."""
        for target in devtools.page_targets(devtools_port, timeout=10):
            if "webSocketDebuggerUrl" not in target or target.get("url", "").startswith("about:"):
                continue
            with devtools.PageSocket(target["webSocketDebuggerUrl"], timeout=20) as page:
                content = json.loads(page.evaluate(PAGE_EXPRESSION))
            # The status line is written last: once it is there, the page is whole.
            if content["status"] is not None:
                return content
        return None


if __name__ == "__main__":
    unittest.main()
