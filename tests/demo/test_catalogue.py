"""The catalogue stays usable as it grows: ids unique, files safe to unpack."""

import collections
import unittest

import demo_fixture  # noqa: F401  (puts the service's folder on the path)
import subtitles


class CatalogueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.members = [s.members for s in subtitles.build("http://127.0.0.1:1")]

    def test_every_download_names_one_subtitle(self):
        for member in ("IDSubtitleFile", "IDSubtitle", "ZipDownloadLink"):
            with self.subTest(member=member):
                counts = collections.Counter(m[member] for m in self.members)
                self.assertEqual([k for k, n in counts.items() if n > 1], [])

    def test_file_names_stay_inside_the_folder_they_are_unpacked_in(self):
        for m in self.members:
            name = m["SubFileName"]
            self.assertTrue(name.endswith(".srt") and "/" not in name and "\\" not in name
                            and not name.startswith("."), name)

    def test_breadth(self):
        self.assertGreaterEqual(len(self.members), 180)
        self.assertGreaterEqual(len({m["SubLanguageID"] for m in self.members}), 8)
        self.assertGreaterEqual(len({m["IDMovieImdb"] for m in self.members}), 30)
        self.assertTrue(any("&" in m["MovieReleaseName"] for m in self.members))
        self.assertTrue(any(not m["MovieName"].isascii() for m in self.members))
        self.assertEqual({m["MovieKind"] for m in self.members}, {"movie", "episode"})
        for m in self.members:
            self.assertRegex(m["IDMovieImdb"], r"^\d{7}$")
            self.assertRegex(m["MovieHash"], r"^[0-9a-f]{16}$")


if __name__ == "__main__":
    unittest.main()
