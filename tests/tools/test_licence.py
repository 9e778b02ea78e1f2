"""The licence: MIT for our code, named where packagers and stores look, and
the licences of what the package links listed in its Debian copyright file."""
import os
import pathlib
import re
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

SOURCE = pathlib.Path(os.environ.get("QUENMARK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BIN = os.environ.get("QUENMARK_TEST_BIN_DIR", "")

# What the programs link or compile in, and the licence each is under.
LINKED = {
    "Qt 6": "LGPL-3 or GPL-2+",
    "Qt WebEngine": "LGPL-3 or GPL-2+",
    "libxml2": "MIT",
    "libxslt": "MIT",
    "libcurl": "curl",
    "OpenSSL": "Apache-2.0",
    "ICU": "Unicode-3.0",
    "libzip": "BSD-3-Clause",
    "QtKeychain": "BSD-3-Clause",
    "zlib": "Zlib",
    "FFmpeg (libavformat, libavcodec, libswresample, libavutil)": "LGPL-2.1+",
    "standalone asio": "BSL-1.0",
    "nlohmann-json": "MIT",
}


def paragraphs(text):
    return [p for p in re.split(r"\n\s*\n", text.strip()) if p.strip()]


def fields(paragraph):
    """The paragraph's fields, continuation lines joined."""
    out, name = {}, None
    for line in paragraph.split("\n"):
        if line.startswith(" ") and name:
            out[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            out[name] = value.strip()
    return out


class Licence(unittest.TestCase):
    def test_the_licence_file_is_mit_of_the_quenmark_developers(self):
        text = (SOURCE / "LICENSE").read_text()
        self.assertTrue(text.startswith("MIT License\n"))
        self.assertIn("Copyright (c) The Quenmark developers\n", text)

    def test_the_metainfo_names_it_in_spdx(self):
        root = ET.parse(SOURCE / "packaging/io.github.torvanic.Quenmark.metainfo.xml").getroot()
        self.assertEqual(root.findtext("project_license"), "MIT")

    def test_the_copyright_file_lists_every_linked_licence(self):
        text = (SOURCE / "packaging/copyright").read_text()
        parts = [fields(p) for p in paragraphs(text)]
        self.assertTrue(parts[0]["Format"].startswith(
            "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0"))
        ours = next(p for p in parts if p.get("Files") == "*")
        self.assertEqual(ours["Copyright"], "The Quenmark developers")
        self.assertEqual(ours["License"], "MIT")
        files = {re.sub(r"\s+", " ", p["Files"]): p for p in parts if "Files" in p}
        for name, licence in LINKED.items():
            match = [p for f, p in files.items() if name in f]
            self.assertEqual(len(match), 1, name)
            self.assertEqual(match[0]["License"].split("\n")[0], licence, name)
        # Every short name has its text, in its paragraph or a stand-alone one.
        standalone = {p["License"].split("\n")[0] for p in parts if "Files" not in p and "License" in p}
        for p in files.values():
            short, _, body = p["License"].partition("\n")
            for name in short.split(" or "):
                self.assertTrue(body.strip() or name in standalone, name)

    @unittest.skipUnless(BIN, "needs QUENMARK_TEST_BIN_DIR (the build tree)")
    def test_the_package_installs_it_as_debian_expects(self):
        with tempfile.TemporaryDirectory() as root:
            # Into a staging folder, as the package build does: some files
            # go to absolute places (/etc), which DESTDIR keeps inside it.
            run = subprocess.run(["cmake", "--install", os.path.join(BIN, "packaging"),
                                  "--prefix", "/usr"], capture_output=True, text=True,
                                 timeout=120, env=dict(os.environ, DESTDIR=root))
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            installed = pathlib.Path(root) / "usr/share/doc/quenmark/copyright"
            self.assertEqual(installed.read_text(), (SOURCE / "packaging/copyright").read_text())


if __name__ == "__main__":
    unittest.main()
