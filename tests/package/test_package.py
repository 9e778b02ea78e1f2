"""The Debian package: built with cpack from the build tree, installed on this
machine, both programs run from their installed paths (the window offscreen
against the demo service, until its results page), then purged, leaving no
file behind.

Needs root and dpkg. It changes the machine's installed packages, so it
refuses to run where a quenmark package is installed already.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import test_end_to_end as e2e  # noqa: E402

WATCHED = ["/usr", "/etc", "/opt"]
# Caches the system's own triggers rebuild when any package brings such
# files; they are the system's, not the package's.
SYSTEM_CACHES = ("/usr/share/applications/mimeinfo.cache",
                 "/usr/share/icons/hicolor/icon-theme.cache")
APT_ENV = dict(os.environ, DEBIAN_FRONTEND="noninteractive")

EXPECTED_FILES = [
    "/usr/bin/quenmark", "/usr/bin/quenmark-cli",
    "/usr/share/applications/quenmark.desktop",
    "/usr/share/metainfo/io.github.torvanic.Quenmark.metainfo.xml",
    "/usr/share/icons/hicolor/scalable/apps/quenmark.svg",
    "/usr/share/man/man1/quenmark.1.gz", "/usr/share/man/man1/quenmark-cli.1.gz",
    "/usr/share/bash-completion/completions/quenmark-cli",
    "/usr/share/bash-completion/completions/quenmark",
    "/usr/share/zsh/vendor-completions/_quenmark-cli",
    "/usr/share/fish/vendor_completions.d/quenmark-cli.fish",
    "/etc/mpv/scripts/quenmark.lua",
    "/usr/share/doc/quenmark/copyright",
] + ["/usr/share/icons/hicolor/%dx%d/apps/quenmark.png" % (n, n)
     for n in (16, 22, 24, 32, 48, 64, 128, 256)]


def run(args, **kwargs):
    return subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=600, **kwargs)


def installed(package):
    probe = run(["dpkg-query", "-W", "-f=${Status}", package])
    return probe.returncode == 0 and "installed" in probe.stdout.split()


def file_list():
    files = set()
    for top in WATCHED:
        for folder, _, names in os.walk(top):
            files.update(os.path.join(folder, name) for name in names)
    return files - set(SYSTEM_CACHES)


class InstalledSession(e2e.Session):
    """The window as a user starts it from the menu: the installed program,
    its settings in the user's config folder."""

    def start_program(self, endpoint, args, stylesheet=None):
        config = os.path.join(self.folder, "xdg", "quenmark")
        os.makedirs(config)
        with open(os.path.join(config, "config.ini"), "w", encoding="utf-8") as f:
            f.write(e2e.CONFIG)
        self.devtools_port = e2e.free_loopback_port()
        env = dict(os.environ, HOME=self.folder, XDG_CONFIG_HOME=os.path.join(self.folder, "xdg"),
                   QT_QPA_PLATFORM="offscreen", QUENMARK_ENDPOINT=endpoint,
                   QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking",
                   QTWEBENGINE_REMOTE_DEBUGGING="127.0.0.1:%d" % self.devtools_port,
                   QTWEBENGINE_DISABLE_SANDBOX="1", QUENMARK_API_KEY=self.demo.api_key)
        self.program = subprocess.Popen(["/usr/bin/quenmark", *args], cwd=self.folder, env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.program_log,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=e2e.die_with_parent)
        listening = "DevTools listening on ws://127.0.0.1:%d/" % self.devtools_port
        e2e.wait_for("the program's DevTools endpoint", e2e.START_SECONDS,
                     lambda: self._check_running() or listening in self.program_text())


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = os.environ.get("QUENMARK_BUILD_DIR")
        if not cls.build or not os.path.isfile(os.path.join(cls.build, "CPackConfig.cmake")):
            raise unittest.SkipTest("QUENMARK_BUILD_DIR names no build with CPackConfig.cmake")
        if os.geteuid() != 0 or not shutil.which("dpkg") or not shutil.which("cpack"):
            raise unittest.SkipTest("installing a package needs root, dpkg and cpack")
        if installed("quenmark"):
            raise unittest.SkipTest("a quenmark package is installed here; not touching it")
        cls.folder = tempfile.mkdtemp(prefix="quenmark-package-")
        made = run(["cpack", "-G", "DEB", "--config", os.path.join(cls.build, "CPackConfig.cmake"),
                    "-B", cls.folder])
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        cls.deb = glob.glob(os.path.join(cls.folder, "*.deb"))[0]

    @classmethod
    def tearDownClass(cls):
        if installed("quenmark"):
            run(["dpkg", "--purge", "quenmark"])
        shutil.rmtree(cls.folder, True)

    def test_install_run_and_purge_leave_nothing_behind(self):
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Depends"]).stdout
        # The libraries come from dpkg-shlibdeps, with versions.
        self.assertRegex(fields, r"libqt6widgets6 \(>= [^)]+\)")
        self.assertRegex(fields, r"libcurl4 \(>= [^)]+\)")
        self.assertIn("libqt6webenginecore6-bin", fields)

        before = file_list()
        got = run(["apt-get", "install", "-y", "--no-install-recommends", self.deb], env=APT_ENV)
        self.assertEqual(got.returncode, 0, got.stdout + got.stderr)
        try:
            for path in EXPECTED_FILES:
                self.assertTrue(os.path.isfile(path), path)
            for check in (["desktop-file-validate", "/usr/share/applications/quenmark.desktop"],
                          ["appstreamcli", "validate", "--no-net",
                           "/usr/share/metainfo/io.github.torvanic.Quenmark.metainfo.xml"]):
                if shutil.which(check[0]):
                    result = run(check)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

            version = run(["/usr/bin/quenmark-cli", "--version"])
            self.assertEqual(version.returncode, 0, version.stderr)
            self.assertRegex(version.stdout, r"^quenmark-cli \d+\.\d+")

            # The window from its installed path reaches its results page.
            session = InstalledSession(self)
            base, sample = session.start_demo()
            # A user with the free key: the REST face.
            session.start_program(base + "/api/v1", [sample])
            page = session.results_page(e2e.BUILT_IN_PAGE)
            self.assertGreater(len(page["rows"]), 0)
            self.assertEqual(session.close_program(), 0, session.program_text()[-3000:])
        finally:
            gone = run(["apt-get", "purge", "-y", "quenmark"], env=APT_ENV)
        self.assertEqual(gone.returncode, 0, gone.stdout + gone.stderr)
        self.assertFalse(installed("quenmark"))
        after = file_list()
        self.assertEqual(sorted(after - before), [], "left behind")
        self.assertEqual(sorted(before - after), [], "removed although not ours")


if __name__ == "__main__":
    unittest.main()
