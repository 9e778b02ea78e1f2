"""How the demo service stops, and its sample movie files."""

import os
import selectors
import shutil
import subprocess
import sys
import tempfile
import unittest

from demo_fixture import RunningDemo, demo_command, read_lines_until, sample_names

WAIT_SECONDS = 20


def run_demo(*args):
    return subprocess.run(demo_command(*args), stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=60)


def read_to_end(stream, seconds):
    """True when the stream reaches its end within the time."""
    with selectors.DefaultSelector() as selector:
        selector.register(stream, selectors.EVENT_READ)
        while selector.select(timeout=seconds):
            if not os.read(stream.fileno(), 4096):
                return True
    return False


class StopTest(unittest.TestCase):
    def test_stops_when_its_input_closes(self):
        demo = RunningDemo()
        self.assertEqual(demo.close(), 0)
        self.assertIn("stopping: standard input closed", demo.log())

    def test_stops_at_the_end_of_its_lifetime(self):
        demo = RunningDemo("--ignore-stdin", lifetime="1")
        try:
            self.assertEqual(demo.process.wait(timeout=WAIT_SECONDS), 0)
            self.assertIn("stopping: lifetime of 1 seconds reached", demo.log())
        finally:
            demo.close()

    def test_stops_when_its_parent_ends(self):
        # A go-between process starts the service and is then killed; the
        # service's input stays open, so only the parent check can stop it.
        log = tempfile.TemporaryFile()
        self.addCleanup(log.close)
        middle = subprocess.Popen(
            [sys.executable, "-c", "import subprocess, sys, time\n"
             "subprocess.Popen(sys.argv[1:])\ntime.sleep(120)\n",
             *demo_command("--port", "0", "--ignore-stdin", "--lifetime", "60")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        try:
            read_lines_until(middle, lambda line: line.startswith("PORT "))
            middle.kill()
            middle.wait()
            # The service holds the other end of our pipe until it exits.
            self.assertTrue(read_to_end(middle.stdout, WAIT_SECONDS))
            log.seek(0)
            self.assertIn(b"stopping: parent process ended", log.read())
        finally:
            middle.kill()
            middle.wait()
            middle.stdin.close()
            middle.stdout.close()

    def test_bad_options_are_refused(self):
        for args in (["--port", "70000"], ["--lifetime", "0"], ["--samples-only"],
                     ["--api-key", "short"], ["--api-key", "a key with blanks"],
                     ["--lifetime", "soon"], ["--no-such-option"]):
            with self.subTest(args=args):
                run = run_demo(*args)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")


class SampleFilesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.samples = os.path.join(self.folder, "new", "samples")

    def make(self):
        return run_demo("--make-samples", self.samples, "--samples-only")

    def test_samples_are_written_listed_and_deterministic(self):
        first = self.make()
        self.assertEqual(first.returncode, 0, first.stderr)
        paths = [os.path.join(self.samples, name) for name in sample_names()]
        self.assertEqual(first.stdout, "".join("SAMPLE %s\n" % p for p in paths))
        contents = []
        for path in paths:
            with open(path, "rb") as f:
                contents.append(f.read())
        self.assertEqual(len(set(contents)), len(paths))
        shutil.rmtree(self.samples)
        self.assertEqual(self.make().stdout, first.stdout)
        for path, data in zip(paths, contents):
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data)
        self.assertEqual(self.make().returncode, 0)  # files that are already there are kept

    def test_never_replaces_another_file(self):
        target = os.path.join(self.folder, "my-own-movie.avi")
        with open(target, "wb") as f:
            f.write(b"the user's own movie")
        for kind in ("file", "link"):
            with self.subTest(kind=kind):
                os.makedirs(self.samples, exist_ok=True)
                path = os.path.join(self.samples, sample_names()[0])
                if kind == "file":
                    shutil.copyfile(target, path)
                else:
                    os.symlink(target, path)
                run = self.make()
                self.assertEqual(run.returncode, 1)
                self.assertIn("refusing to overwrite", run.stderr)
                for name in (path, target):
                    with open(name, "rb") as f:
                        self.assertEqual(f.read(), b"the user's own movie")
                shutil.rmtree(self.samples)


if __name__ == "__main__":
    unittest.main()
