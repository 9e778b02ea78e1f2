"""The whole program, end to end: the real window against the demo service.

The window runs offscreen with a sample movie file on its command line, so
the first search runs by itself. The page it shows is read through the
browser's DevTools endpoint (loopback only); nothing in the program is there
for the test. Closing the window (SIGTERM) must log out and exit 0.
"""

import ctypes
import json
import os
import re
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
sys.path.insert(0, os.path.join(ROOT, "tests", "demo"))

import devtools  # noqa: E402
from demo_fixture import RunningDemo, by_hash, file_hash, plain_call  # noqa: E402

SAMPLE = "Night.of.the.Living.Dead.1968.avi"
# A quoted entry keeps its commas: this whole list becomes the language text,
# and at 15 characters it is complete, so the command-line file searches at once.
LANGUAGES = "eng,hun,ger,pob"
CONFIG = '[config]\nLanguages="%s",all\n' % LANGUAGES
IMDB_BASE = "https://www.imdb.com"

START_SECONDS = 90   # until the browser's DevTools endpoint listens
PAGE_SECONDS = 120   # the first search's results page
CLOSE_SECONDS = 60   # from SIGTERM to the program's exit
POLL_SECONDS = 0.1  # a probe is one loopback request: cheap

# What the page shows, read in the page as JSON; text as shown, blanks collapsed.
def page_reader(fields):
    return """(function () {
  function text(node) { return node ? node.textContent.replace(/\\s+/g, ' ').trim() : null; }
  return JSON.stringify({%s,
    heading: text(document.querySelector('h3')),
    status: text(document.getElementById('status'))});
})()""" % fields


# The built-in page: one row per subtitle, with its two links.
BUILT_IN_PAGE = page_reader("""
    rows: Array.from(document.querySelectorAll('body > div')).map(function (row) {
      return {text: text(row), links: Array.from(row.querySelectorAll('a')).map(function (a) {
        return a.getAttribute('href'); })};
    })""")

# The example stylesheet's page: a heading and a table per language.
EXAMPLE_PAGE = page_reader("""
    groups: Array.from(document.querySelectorAll('h4')).map(text),
    tables: Array.from(document.querySelectorAll('table')).map(function (table) {
      return Array.from(table.querySelectorAll('tr')).slice(1).map(function (tr) {
        var links = tr.querySelectorAll('a');
        return [text(tr.cells[0]), text(links[1]), links[1].getAttribute('href'),
                links[0].getAttribute('href'), text(tr.cells[tr.cells.length - 1])];
      });
    })""")
EXAMPLE_STYLESHEET = os.path.join(ROOT, "examples", "result.xsl")


def quenmark_executable():
    exe = os.environ.get("QUENMARK_EXE") or os.path.join(ROOT, "build", "full", "app", "quenmark")
    if not os.path.isfile(exe):
        raise unittest.SkipTest("no quenmark executable at %s (set QUENMARK_EXE)" % exe)
    return exe


def die_with_parent():
    """Runs in the child before the program starts: it is killed if the test process dies."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None).prctl(pr_set_pdeathsig, signal.SIGKILL)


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


def expected_rows(sample_path, demo):
    """The sample's subtitles as the demo finds them, and as the page must order them."""
    token = demo.call(plain_call("LogIn", "", "", "en", "Quenmark e2e v1"))["token"]
    found = demo.call(by_hash(token, LANGUAGES, *file_hash(sample_path)))["data"]
    demo.call(plain_call("LogOut", token))
    ordered = sorted(found, key=lambda m: (m["MovieName"], float(m["MovieYear"]), m["ISO639"],
                                           -int(m["SubDownloadsCnt"])))
    return found, ordered


def session_free(link):
    """A download link without the session it names, as the catalogue builds it."""
    return re.sub(r"/download/sid-[a-z0-9]+/", "/download/", link)


def row_text(position, m):
    return "%d. %s - %s(%s) - %s -%s - %s" % (
        position, m["IDMovieImdb"], m["MovieName"], m["MovieYear"], m["MovieReleaseName"],
        m["ISO639"], m["SubDownloadsCnt"])


class Session:
    """The demo service and the program; whatever happens, both end with the test."""

    def __init__(self, test):
        self.folder = tempfile.mkdtemp(prefix="quenmark-e2e-")
        test.addCleanup(shutil.rmtree, self.folder, True)
        test.addCleanup(self.stop_all)
        self.demo = None
        self.expected = None
        self.log_start = 0
        self.program = None
        self.devtools_port = None
        self.program_log = open(os.path.join(self.folder, "quenmark.log"), "w+b")

    def start_demo(self):
        """Starts the demo service; returns its base address and the sample file's path."""
        self.demo = RunningDemo("--make-samples", os.path.join(self.folder, "samples"),
                                lifetime="600")
        sample = next(path for path in self.demo.samples if os.path.basename(path) == SAMPLE)
        self.expected = expected_rows(sample, self.demo)
        # The program's calls are the ones logged from here on.
        self.log_start = len(self.demo.log().splitlines())
        return self.demo.url, sample

    def start_program(self, endpoint, args, stylesheet=None):
        """Starts the window offscreen and waits until its DevTools endpoint listens."""
        # A copy of the program beside its own config.ini (and result.xsl):
        # it reads both from its folder.
        program_dir = os.path.join(self.folder, "app")
        os.mkdir(program_dir)
        copy = os.path.join(program_dir, "quenmark")
        shutil.copy2(quenmark_executable(), copy)
        with open(os.path.join(program_dir, "config.ini"), "w", encoding="utf-8") as f:
            f.write(CONFIG)
        if stylesheet:
            shutil.copy(stylesheet, os.path.join(program_dir, "result.xsl"))
        self.devtools_port = free_loopback_port()
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "offscreen",
            "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu --disable-background-networking",
            "QTWEBENGINE_REMOTE_DEBUGGING": "127.0.0.1:%d" % self.devtools_port,
            "QUENMARK_ENDPOINT": endpoint,
        })
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        # A group of its own, so the browser's helper processes can be ended with it.
        self.program = subprocess.Popen([copy, *args], cwd=self.folder, env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.program_log,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=die_with_parent)
        listening = "DevTools listening on ws://127.0.0.1:%d/" % self.devtools_port
        wait_for("the program's DevTools endpoint", START_SECONDS,
                 lambda: self._check_running() or listening in self.program_text())

    def results_page(self, expression):
        """The value of expression (a JSON text) in the results page, once the page is whole."""
        return wait_for("the results page", PAGE_SECONDS,
                        lambda: self._check_running() or self._read_page(expression))

    def close_program(self):
        """Closes the window the way a session end does (SIGTERM); returns the exit status."""
        self.program.send_signal(signal.SIGTERM)
        try:
            return self.program.wait(timeout=CLOSE_SECONDS)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not close within %d s after SIGTERM"
                                 % CLOSE_SECONDS) from None

    def service_calls(self):
        """The demo's log lines of the service calls, in order."""
        return [line for line in self.demo.log().splitlines()[self.log_start:]
                if re.match(r"demo: (LogIn|LogOut|NoOperation|SearchSubtitles) ", line)]

    def program_text(self):
        self.program_log.flush()
        self.program_log.seek(0)
        return self.program_log.read().decode("utf-8", "replace")

    def _check_running(self):
        if self.program.poll() is not None:
            raise AssertionError("the program ended early (status %s):\n%s"
                                 % (self.program.returncode, self.program_text()[-3000:]))
        return False

    def _read_page(self, expression):
        for target in devtools.page_targets(self.devtools_port, timeout=10):
            # Our pages replace a blank document's content in place, so an
            # about: address may hold the results; the status line decides.
            if "webSocketDebuggerUrl" not in target:
                continue
            with devtools.PageSocket(target["webSocketDebuggerUrl"], timeout=20) as page:
                content = json.loads(page.evaluate(expression))
            # The status line is written last: once it is there, the page is whole.
            if content["status"] is not None:
                return content
        return None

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
            self.demo.close()  # closes its input, which stops it
        self.program_log.close()


class EndToEndTest(unittest.TestCase):
    def test_command_line_file_shows_sorted_results_and_closing_logs_out(self):
        run = Session(self)
        base, sample = run.start_demo()
        found, ordered = run.expected
        # The fixture must be able to tell a sorted page from an unsorted one.
        self.assertGreater(len(ordered), 3)
        self.assertNotEqual([m["IDSubtitleFile"] for m in found],
                            [m["IDSubtitleFile"] for m in ordered])

        run.start_program(base + "/xml-rpc", [sample])
        page = run.results_page(BUILT_IN_PAGE)

        self.assertEqual(page["heading"], "Results: %d" % len(ordered))
        self.assertEqual([row["text"] for row in page["rows"]],
                         [row_text(n, m) for n, m in enumerate(ordered, 1)])
        self.assertEqual([[session_free(link) for link in row["links"]] for row in page["rows"]],
                         [[IMDB_BASE + "/title/tt%s/" % m["IDMovieImdb"],
                           session_free(m["ZipDownloadLink"])] for m in ordered])
        self.assertEqual(page["status"], "Status: 200 OK")

        # Closing the window the ordinary way: it logs out, then exits cleanly.
        self.assertEqual(run.close_program(), 0, run.program_text()[-3000:])
        calls = run.service_calls()
        self.assertRegex(calls[0], r"^demo: LogIn .*session=anonymous -> 200 OK$")
        searches = [line for line in calls if line.startswith("demo: SearchSubtitles ")]
        self.assertEqual(len(searches), 1, calls)
        self.assertIn('sublanguageid="%s"' % LANGUAGES, searches[0])
        self.assertIn('moviehash="%s"' % ordered[0]["MovieHash"], searches[0])
        self.assertEqual(calls[-1], "demo: LogOut session=anonymous -> 200 OK", calls)

    def test_example_stylesheet_beside_the_program_groups_the_page_by_language(self):
        run = Session(self)
        base, sample = run.start_demo()
        _, ordered = run.expected
        run.start_program(base + "/xml-rpc", [sample], stylesheet=EXAMPLE_STYLESHEET)
        page = run.results_page(EXAMPLE_PAGE)

        languages = sorted({m["ISO639"] for m in ordered})
        groups = [[m for m in ordered if m["ISO639"] == code] for code in languages]
        self.assertGreater(max(len(group) for group in groups), 1)
        self.assertEqual(page["heading"], "Results: %d" % len(ordered))
        self.assertEqual(page["groups"], ["%s (%s) - %d" % (g[0]["LanguageName"], g[0]["ISO639"],
                                                           len(g)) for g in groups])
        for table in page["tables"]:
            for row in table:
                row[2] = session_free(row[2])
        self.assertEqual(page["tables"], [
            [["%d." % n, "%s -%s" % (m["MovieReleaseName"], m["ISO639"]),
              session_free(m["ZipDownloadLink"]),
              IMDB_BASE + "/title/tt%s/" % m["IDMovieImdb"], m["SubDownloadsCnt"]]
             for n, m in enumerate(group, 1)] for group in groups])
        self.assertEqual(page["status"], "Status: 200 OK")
        self.assertEqual(run.close_program(), 0, run.program_text()[-3000:])


if __name__ == "__main__":
    unittest.main()
