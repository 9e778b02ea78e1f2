"""quenmark-cli against both faces of the demo service: the same rows.

With an API key the program speaks the REST interface, without one the
XML-RPC interface; for the same catalogue the results must be the same,
row for row, in the same order. Only the download link differs (a zip on
the XML-RPC face, the subtitle's page on the REST face).
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "demo"))

from demo_fixture import RunningDemo  # noqa: E402

SEARCHES = [
    ("a sample file", lambda demo: ["--file", sample(demo, "Night.of.the.Living.Dead.1968.avi")], "all"),
    ("a title", lambda demo: ["--title", "Charade"], "eng,hun,ger"),
    ("an episode", lambda demo: ["--title", "Bonanza", "--season", "1", "--episode", "2"], "all"),
    ("an IMDb id", lambda demo: ["--imdb", "63350"], "all"),
    ("nothing found", lambda demo: ["--title", "No Such Film Anywhere"], "eng"),
]


def sample(demo, name):
    return next(path for path in demo.samples if os.path.basename(path) == name)


def rows_without_links(text):
    # "n. id - Name(year) - release -lang - count - link": the link differs by face.
    return [re.sub(r" - [^ ]*$", "", line) for line in text.splitlines()]


def unnumbered(text):
    """The rows without their numbers and links."""
    return [re.sub(r"^\d+\. ", "", line) for line in rows_without_links(text)[1:]
            if re.match(r"^\d+\. ", line)]


class BothFaces(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cli = os.environ.get("QUENMARK_CLI")
        if not cls.cli:
            raise unittest.SkipTest("QUENMARK_CLI names the quenmark-cli to test")
        cls.folder = tempfile.TemporaryDirectory()
        # The rate limits are the demo's own tests' case: here the demo drops
        # them and each search gets a budget that lets it send at once.
        cls.demo = RunningDemo("--make-samples", cls.folder.name, limits=False)
        cls.budget = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.budget.name, "rules"), "w") as f:
            f.write("r 1 1000\nl 1 1000\n")
        # No config.ini: one that names no file would be refused.
        cls.config = os.path.join(cls.folder.name, "config.ini")
        with open(cls.config, "w") as f:
            f.write("[config]\nUsername=demo\nPassword=demo\n")

    @classmethod
    def tearDownClass(cls):
        cls.demo.close()
        cls.folder.cleanup()
        cls.budget.cleanup()

    def run_cli(self, args, rest):
        env = dict(os.environ)
        env.pop("QUENMARK_ENDPOINT", None)
        env["QUENMARK_API_KEY"] = self.demo.api_key if rest else ""
        env["QUENMARK_BUDGET_FOLDER"] = self.budget.name
        endpoint = self.demo.url + ("/api/v1" if rest else "/xml-rpc")
        return subprocess.run([self.cli, "search", *args, "--format", "text",
                               "--config", self.config, "--endpoint", endpoint],
                              env=env, capture_output=True, text=True, timeout=120,
                              stdin=subprocess.DEVNULL)

    def test_the_same_rows_on_both_faces(self):
        for name, args, languages in SEARCHES:
            with self.subTest(name):
                xmlrpc = self.run_cli(args(self.demo) + ["--lang", languages], rest=False)
                rest = self.run_cli(args(self.demo) + ["--lang", languages], rest=True)
                self.assertEqual(xmlrpc.returncode, 0, xmlrpc.stderr)
                self.assertEqual(rest.returncode, 0, rest.stderr)
                self.assertTrue(xmlrpc.stdout.startswith("Results: "), xmlrpc.stdout)
                if name != "a sample file":
                    self.assertEqual(rows_without_links(rest.stdout),
                                     rows_without_links(xmlrpc.stdout))
                    continue
                # By hash the REST face also lists the film's other subtitles, as the
                # service does; every XML-RPC row is among them.
                self.assertLessEqual(set(unnumbered(xmlrpc.stdout)), set(unnumbered(rest.stdout)))
                self.assertGreater(len(unnumbered(xmlrpc.stdout)), 3)

    def test_each_file_of_a_subtitle_is_a_row_of_its_own(self):
        # The sample's Dutch subtitle is made of two files.
        args = ["--file", sample(self.demo, "Night.of.the.Living.Dead.1968.avi"), "--lang", "dut"]
        for rest in (False, True):
            with self.subTest(rest=rest):
                run = self.run_cli(args, rest=rest)
                self.assertEqual(run.returncode, 0, run.stderr)
                # The REST face also lists the film's other Dutch subtitle (not the hash's).
                rows = [row for row in unnumbered(run.stdout) if "BluRay" in row]
                self.assertEqual(len(rows), 2, run.stdout)
                self.assertRegex(rows[0],
                                 r"^0063350 - Night of the Living Dead\(1968\) .* -nl - \d+$")
                self.assertEqual(rows[1], rows[0])

    def test_a_refused_key_is_a_clear_failure(self):
        env = dict(os.environ)
        env["QUENMARK_API_KEY"] = "not-the-demo-key"
        env["QUENMARK_BUDGET_FOLDER"] = self.budget.name
        run = subprocess.run([self.cli, "session", "--config", self.config,
                              "--endpoint", self.demo.url + "/api/v1"],
                             env=env, capture_output=True, text=True, timeout=120,
                             stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 1)
        self.assertIn("refused the API key", run.stderr)
        self.assertNotIn("not-the-demo-key", run.stderr + run.stdout)

    def test_an_unknown_language_is_said_before_anything_is_sent(self):
        run = self.run_cli(["--title", "Charade", "--lang", "eng,xyz"], rest=True)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stderr,
                         'quenmark-cli: "xyz" is not a language code the service knows.\n')


if __name__ == "__main__":
    unittest.main()
