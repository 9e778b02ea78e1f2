"""run.sh from another folder: the user's paths, and the demo service alone."""
import os
import pathlib
import re
import signal
import socket
import subprocess
import tempfile
import time
import unittest

SOURCE = pathlib.Path(os.environ.get("QUENMARK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
RUN = SOURCE / "run.sh"
BIN = os.environ.get("QUENMARK_TEST_BIN_DIR", "")


class QuietWhenUpToDate(unittest.TestCase):
    """run.sh in a tree of stand-ins: a build with nothing to do says nothing."""

    def test_an_up_to_date_build_adds_no_line_before_the_command(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        tree = pathlib.Path(folder.name)
        (tree / "tools").mkdir()
        (tree / "build/full/cli").mkdir(parents=True)
        (tree / "build/full/build.ninja").write_text("")
        scripts = {
            "run.sh": RUN.read_text(),
            "tools/install-deps.sh": "#!/bin/sh\nexit 0\n",
            "tools/build.sh": "#!/bin/sh\necho 'ninja: no work to do.'\n",
            "build/full/cli/quenmark-cli": "#!/bin/sh\necho \"cli $*\"\n",
        }
        for name, text in scripts.items():
            (tree / name).write_text(text)
            (tree / name).chmod(0o755)
        env = {k: v for k, v in os.environ.items() if k != "QUENMARK_BIN_DIR"}
        for command in ("hash", "search", "fetch", "fit"):
            run = subprocess.run([str(tree / "run.sh"), command, "x"], cwd=tree, env=env,
                                 capture_output=True, text=True, timeout=60,
                                 stdin=subprocess.DEVNULL)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stdout, f"cli {command} x\n")
            self.assertEqual(run.stderr, "")
        # A build that fails still stops the script, and says why.
        (tree / "tools/build.sh").write_text("#!/bin/sh\necho 'FAILED: x.o'\nexit 1\n")
        failed = subprocess.run([str(tree / "run.sh"), "hash", "x"], cwd=tree, env=env,
                                capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        self.assertNotEqual(failed.returncode, 0)
        self.assertIn("FAILED: x.o", failed.stderr)
        self.assertEqual(failed.stdout, "")

    @unittest.skipUnless(BIN, "needs QUENMARK_TEST_BIN_DIR (the build tree)")
    def test_the_icon_renderer_says_nothing_without_a_runtime_folder(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
        run = subprocess.run([os.path.join(BIN, "packaging", "quenmark-render-icon"),
                              str(SOURCE / "app" / "quenmark.svg"), folder.name, "16"],
                             env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        self.assertTrue((pathlib.Path(folder.name) / "16x16/apps/quenmark.png").is_file())


@unittest.skipUnless(BIN, "needs QUENMARK_TEST_BIN_DIR (the build tree)")
class RunScript(unittest.TestCase):
    def setUp(self):
        self.env = dict(os.environ, QUENMARK_BIN_DIR=BIN)
        for name in ("QUENMARK_ENDPOINT", "QUENMARK_API_KEY"):
            self.env.pop(name, None)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.here = pathlib.Path(folder.name)

    def run_sh(self, *args, env=None):
        return subprocess.run([str(RUN), *args], cwd=self.here, env=env or self.env,
                              capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)

    def test_paths_are_the_users(self):
        (self.here / "Charade.1963.mp4").write_bytes(b"m" * 70000)
        hashed = self.run_sh("hash", "Charade.1963.mp4")
        self.assertEqual(hashed.returncode, 0, hashed.stderr)
        self.assertRegex(hashed.stdout, r"^[0-9a-f]{16}  70000  Charade\.1963\.mp4\n$")
        missing = self.run_sh("hash", "nope.mp4")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("nope.mp4: no such file", missing.stderr)

    def test_help_lists_the_scripts_own_options_and_version_needs_no_window(self):
        helped = self.run_sh("--help")
        self.assertEqual(helped.returncode, 0, helped.stderr)
        for option in ("--demo", "--demo-service", "--lifetime", "--verbose", "--version",
                       "hash|session|search|fetch|fit", "QUENMARK_BIN_DIR"):
            self.assertIn(option, helped.stdout)
        self.assertNotIn("usage: quenmark-cli", helped.stdout)
        # No display: the version still prints, and no window opens for a file "--version".
        env = {k: v for k, v in self.env.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        version = self.run_sh("--version", env=env)
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertRegex(version.stdout, r"^quenmark \d+(\.\d+)+\n$")
        self.assertEqual(version.stderr, "")

    def test_the_demo_service_alone_serves_quenmark_cli_until_ctrl_c(self):
        log = open(self.here / "demo.log", "w+")
        self.addCleanup(log.close)
        demo = subprocess.Popen([str(RUN), "--demo-service", "--lifetime", "60"], cwd=self.here,
                                env=self.env, stdout=subprocess.PIPE, stderr=log, text=True,
                                stdin=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(demo.stdout.close)
        self.addCleanup(lambda: demo.poll() is None and os.killpg(demo.pid, signal.SIGKILL))
        exports = [demo.stdout.readline(), demo.stdout.readline()]
        found = dict(re.match(r"export (\w+)=(\S+)\n$", line).groups() for line in exports)
        self.assertEqual(sorted(found), ["QUENMARK_API_KEY", "QUENMARK_ENDPOINT"])
        port = int(re.search(r"127\.0\.0\.1:(\d+)/api/v1$", found["QUENMARK_ENDPOINT"]).group(1))

        deadline = time.monotonic() + 20
        while "Sample movies in" not in (self.here / "demo.log").read_text():
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        said = (self.here / "demo.log").read_text()
        samples = pathlib.Path(re.search(r"Sample movies in (\S+) ", said).group(1))
        self.assertTrue(samples.is_dir())

        searched = self.run_sh("search", "--title", "Charade", "--format", "text",
                               env=dict(self.env, **found))
        self.assertEqual(searched.returncode, 0, searched.stderr)
        self.assertRegex(searched.stdout, r"^Results: [1-9]")

        os.killpg(demo.pid, signal.SIGINT)  # Ctrl+C in its terminal
        self.assertEqual(demo.wait(timeout=20), 130)
        self.assertNotIn("Traceback", (self.here / "demo.log").read_text())
        self.assertFalse(samples.exists())
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=5).close()

    def test_subtitles_fetched_into_the_demo_folder_are_kept(self):
        log = open(self.here / "demo.log", "w+")
        self.addCleanup(log.close)
        # The rate limits are not this case's: the demo drops them and the
        # fetch gets a budget of its own that lets it send at once.
        budget = tempfile.TemporaryDirectory()
        self.addCleanup(budget.cleanup)
        (pathlib.Path(budget.name) / "rules").write_text("r 1 1000\nl 1 1000\n")
        demo = subprocess.Popen([str(RUN), "--demo-service", "--lifetime", "60", "--no-limits"],
                                cwd=self.here, env=self.env, stdout=subprocess.PIPE, stderr=log,
                                text=True, stdin=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(demo.stdout.close)
        self.addCleanup(lambda: demo.poll() is None and os.killpg(demo.pid, signal.SIGKILL))
        found = dict(re.match(r"export (\w+)=(\S+)\n$", demo.stdout.readline()).groups()
                     for _ in range(2))
        deadline = time.monotonic() + 20
        while "Sample movies in" not in (self.here / "demo.log").read_text():
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.1)
        said = (self.here / "demo.log").read_text()
        samples = pathlib.Path(re.search(r"Sample movies in (\S+) ", said).group(1))
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", str(samples)], check=False))

        fetched = self.run_sh("fetch", "--lang", "en", str(samples),
                              env=dict(self.env, QUENMARK_BUDGET_FOLDER=budget.name, **found))
        self.assertEqual(fetched.returncode, 0, fetched.stdout + fetched.stderr)
        saved = sorted(p.name for p in samples.rglob("*.srt"))
        self.assertTrue(saved, fetched.stdout)

        os.killpg(demo.pid, signal.SIGINT)
        self.assertEqual(demo.wait(timeout=20), 130)
        self.assertIn(f"kept the demo's folder {samples}", (self.here / "demo.log").read_text())
        self.assertEqual(sorted(p.name for p in samples.rglob("*.srt")), saved)


if __name__ == "__main__":
    unittest.main()
