"""The catalogue stays usable as it grows: ids unique, files safe to unpack."""

import collections
import unittest

from demo_fixture import RestClient, RunningDemo, by_imdb_id, by_title, plain_call


class CatalogueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        """Every row of the XML-RPC face: the REST face's pages name every title."""
        demo = RunningDemo(limits=False)
        try:
            items = RestClient(demo).search({})
            ids = {i["attributes"]["feature_details"]["imdb_id"] for i in items}
            token = demo.call(plain_call("LogIn", "", "", "en", "Quenmark v1.0"))["token"]
            found = {}
            for imdb in ids - {None}:
                for m in demo.call(by_imdb_id(token, "all", imdb))["data"]:
                    found[m["IDSubtitleFile"], m["ZipDownloadLink"]] = m
            for m in demo.call(by_title(token, "all", "colourised fan cut"))["data"]:
                found[m["IDSubtitleFile"], m["ZipDownloadLink"]] = m
            cls.rest_items = items
        finally:
            demo.close()
        cls.members = [dict(m, ZipDownloadLink=m["ZipDownloadLink"].split("/sid-")[0] + "/"
                            + m["ZipDownloadLink"].split("/", 5)[-1]) for m in found.values()]

    def test_every_download_names_one_file(self):
        keys = {"IDSubtitleFile": lambda m: m["IDSubtitleFile"],
                # A subtitle's zip holds all its files: its CDs share the link.
                "ZipDownloadLink and CD": lambda m: (m["ZipDownloadLink"], m["SubActualCD"]),
                # The files of a subtitle share its id, one file per CD.
                "IDSubtitle and CD": lambda m: (m["IDSubtitle"], m["SubActualCD"])}
        for name, key in keys.items():
            with self.subTest(key=name):
                counts = collections.Counter(key(m) for m in self.members)
                self.assertEqual([k for k, n in counts.items() if n > 1], [])
        parts = collections.defaultdict(list)
        for m in self.members:
            parts[m["IDSubtitle"]].append((int(m["SubActualCD"]), int(m["SubSumCD"])))
        for found in parts.values():
            self.assertEqual(found, [(n, len(found)) for n in range(1, len(found) + 1)])
        self.assertEqual(sorted({len(found) for found in parts.values()}), [1, 2, 3, 9])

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
        # "0" for a film the service has no IMDb id for.
        self.assertEqual(sum(m["IDMovieImdb"] == "0" for m in self.members), 2)
        for m in self.members:
            self.assertRegex(m["IDMovieImdb"], r"^(\d{7}|0)$")
            self.assertRegex(m["MovieHash"], r"^[0-9a-f]{16}$")


if __name__ == "__main__":
    unittest.main()
