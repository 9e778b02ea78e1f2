"""The demo service over a real loopback socket: sessions, limits, searches, downloads."""

import gzip
import hashlib
import io
import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest
import xmlrpc.client
import zipfile

import demo_fixture
from demo_fixture import (RunningDemo, by_hash, by_imdb_id, by_title, demo_command, plain_call,
                          sample_names)

AGENT = "Torvanic - Quenmark v1.0"
PASSWORD = "pa&ss<wörd>"
NOTLD = "0063350"


def movie_identity(path):
    """Hash and size of a file, by the program's own command when it is built."""
    cli = os.environ.get("QUENMARK_CLI")
    if cli and os.path.exists(cli):
        movie_hash, size, _ = subprocess.run([cli, "hash", path], check=True, capture_output=True,
                                             text=True).stdout.split("  ", 2)
        return movie_hash, int(size)
    with open(path, "rb") as f:
        data = f.read()
    return demo_fixture.movie_hash(data), len(data)


class DemoServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp()
        cls.demo = RunningDemo("--user", "demo:" + PASSWORD,
                               "--make-samples", cls.folder)
        cls.token = cls.log_in("", "")["token"]

    @classmethod
    def tearDownClass(cls):
        cls.demo.close()
        shutil.rmtree(cls.folder)

    @classmethod
    def log_in(cls, user, password, agent=AGENT):
        return cls.demo.call(plain_call("LogIn", user, password, "en", agent))

    def search(self, document):
        answer = self.demo.call(document)
        self.assertEqual(answer["status"], "200 OK")
        return answer["data"]

    def test_answers_are_gzip_xml(self):
        status, headers, raw = self.demo.post(plain_call("NoOperation", self.token).encode())
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Encoding"], "gzip")
        self.assertTrue(headers["Content-Type"].startswith("text/xml"))
        self.assertEqual(int(headers["Content-Length"]), len(raw))
        self.assertTrue(gzip.decompress(raw).startswith(b'<?xml version="1.0" encoding="utf-8"?>'))

    def test_log_in(self):
        cases = [  # user, password, agent, status, gets a token
            ("", "", AGENT, "200 OK", True),
            ("demo", PASSWORD, AGENT, "200 OK", True),
            ("demo", "wrong", AGENT, "401 Unauthorized", False),
            ("demo", "", AGENT, "401 Unauthorized", False),
            ("nobody", PASSWORD, AGENT, "401 Unauthorized", False),
            ("", PASSWORD, AGENT, "401 Unauthorized", False),
            ("", "", "", "411 Empty or invalid useragent", False),
        ]
        tokens = set()
        for user, password, agent, status, gets_token in cases:
            with self.subTest(user=user, password=password, agent=agent):
                answer = self.log_in(user, password, agent)
                self.assertEqual(answer["status"], status)
                self.assertIsInstance(answer["seconds"], float)
                if gets_token:
                    self.assertRegex(answer["token"], r"^[a-z0-9]{26}$")
                    tokens.add(answer["token"])
                else:
                    self.assertNotIn("token", answer)
        self.assertEqual(len(tokens), 2)
        log = self.demo.log()
        self.assertIn('LogIn user="demo"', log)
        for secret in (PASSWORD, "pa&amp;ss", "wörd"):
            self.assertNotIn(secret, log)

    def no_operation(self, token):
        return self.demo.call(plain_call("NoOperation", token))

    def test_download_limits_by_session_kind(self):
        cases = [  # user, password, limit, checked by, user id
            ("", "", 200, "client_ip", "0"),
            ("demo", PASSWORD, 1000, "user_id", "3217795"),
        ]
        for user, password, limit, checked_by, user_id in cases:
            with self.subTest(user=user):
                answer = self.no_operation(self.log_in(user, password)["token"])
                self.assertEqual(answer["status"], "200 OK")
                limits = answer["download_limits"]
                self.assertEqual(limits["client_ip"], "127.0.0.1")
                self.assertEqual(limits["client_24h_download_limit"], limit)
                self.assertEqual(limits["limit_check_by"], checked_by)
                self.assertEqual(str(limits["user_id"]), user_id)
                self.assertIsInstance(limits["client_24h_download_count"], int)

    def test_a_download_counts_for_the_session_its_link_names(self):
        sessions = {"anonymous": self.log_in("", "")["token"],
                    "user": self.log_in("demo", PASSWORD)["token"]}

        def counts():
            return {kind: self.no_operation(token)["download_limits"]["client_24h_download_count"]
                    for kind, token in sessions.items()}

        def link(kind, member):
            return self.search(by_imdb_id(sessions[kind], "eng", 63350))[0][member]

        cases = [  # link, whose count goes up
            (link("user", "SubDownloadLink"), "user"),
            (link("user", "ZipDownloadLink"), "user"),
            (link("anonymous", "SubDownloadLink"), "anonymous"),
            # A link without a session counts for the address, as anonymous downloads do.
            (self.demo.url + "/download/filead/%s.gz" % link("user", "IDSubtitleFile"),
             "anonymous"),
        ]
        for url, counted in cases:
            with self.subTest(url=url):
                before = counts()
                self.assertEqual(self.demo.get(url)[0], 200)
                before[counted] += 1
                self.assertEqual(counts(), before)
        self.assertRegex(self.demo.log(), r'download /download/sub/\d+ user="demo" count=\d+')

    def test_downloads_stop_at_the_limit(self):
        demo = RunningDemo("--anonymous-limit", "2")
        self.addCleanup(demo.close)
        token = demo.call(plain_call("LogIn", "", "", "en", AGENT))["token"]
        found = demo.call(by_imdb_id(token, "eng", 63350))["data"]
        links = [found[0]["SubDownloadLink"], found[1]["ZipDownloadLink"],
                 found[0]["ZipDownloadLink"]]
        self.assertEqual([demo.get(link)[0] for link in links], [200, 200, 406])
        status, headers, body = demo.get(links[0])
        self.assertEqual((status, headers["Content-Type"]), (406, "text/plain; charset=utf-8"))
        self.assertIn("You have downloaded your allowed 2 subtitles for 24h.", body.decode())
        limits = demo.call(plain_call("NoOperation", token))["download_limits"]
        self.assertEqual((limits["client_24h_download_count"], limits["client_download_quota"]),
                         (2, 0))

    def test_calls_need_a_live_session(self):
        token = self.log_in("", "")["token"]
        self.assertEqual(self.demo.call(plain_call("LogOut", token))["status"], "200 OK")
        for stale in (token, "", "x" * 26):
            for document in (plain_call("NoOperation", stale), plain_call("LogOut", stale),
                             by_imdb_id(stale, "all", 63350)):
                with self.subTest(token=stale, call=document[40:70]):
                    answer = self.demo.call(document)
                    self.assertEqual(answer["status"], "406 No session")
                    self.assertNotIn("download_limits", answer)
                    self.assertNotIn("data", answer)

    def test_search_by_hash_of_each_sample_file(self):
        self.assertEqual([os.path.basename(p) for p in self.demo.samples], sample_names())
        for path in self.demo.samples:
            with self.subTest(sample=os.path.basename(path)):
                movie_hash, size = movie_identity(path)
                self.assertTrue(200_000 <= size <= 1_000_000)
                data = self.search(by_hash(self.token, "all", movie_hash, size))
                self.assertTrue(data)
                for result in data:
                    self.assertEqual((result["MovieHash"], result["MovieByteSize"]),
                                     (movie_hash, str(size)))
                    self.assertEqual(result["MatchedBy"], "moviehash")
                self.assertFalse(self.search(by_hash(self.token, "all", movie_hash, size + 1)))
        # Sizes past 4 GiB travel as whole numbers in a double.
        every = self.search(by_title(self.token, "all", "BluRay"))
        big = max(every, key=lambda r: int(r["MovieByteSize"]))
        self.assertGreater(int(big["MovieByteSize"]), 1 << 32)
        data = self.search(by_hash(self.token, "all", big["MovieHash"], int(big["MovieByteSize"])))
        self.assertIn(big["IDSubtitleFile"], {r["IDSubtitleFile"] for r in data})
        night = self.demo.samples[sample_names().index("Night.of.the.Living.Dead.1968.avi")]
        data = self.search(by_hash(self.token, "all", *movie_identity(night)))
        self.assertEqual({r["IDMovieImdb"] for r in data}, {NOTLD})

    def test_search_by_imdb_id(self):
        cases = [  # id, movie names, kinds
            (63350, {"Night of the Living Dead"}, {"movie"}),
            (13442, {"Nosferatu, eine Symphonie des Grauens"}, {"movie"}),
            (52451, {'"Bonanza" A Rose for Lotta', '"Bonanza" Death on Sun Mountain',
                     '"Bonanza" The Newcomers'}, {"episode"}),
        ]
        for imdb_id, names, kinds in cases:
            with self.subTest(imdb_id=imdb_id):
                data = self.search(by_imdb_id(self.token, "all", imdb_id))
                self.assertEqual({r["MovieName"] for r in data}, names)
                self.assertEqual({r["MovieKind"] for r in data}, kinds)
        self.assertIs(self.search(by_imdb_id(self.token, "all", 9999999)), False)

    def test_search_by_title_season_and_episode(self):
        bonanza = {'"Bonanza" A Rose for Lotta', '"Bonanza" Death on Sun Mountain',
                   '"Bonanza" The Newcomers'}
        cases = [  # query, season, episode, movie names (empty: data is false)
            ("night of the LIVING dead", "", "", {"Night of the Living Dead"}),
            ("Night.of.the.Living.Dead.1968", "", "", {"Night of the Living Dead"}),
            ("nosferatu grauens", "", "", {"Nosferatu, eine Symphonie des Grauens"}),
            ("Броненосец", "", "", {"Броненосец «Потёмкин»"}),
            ("voyage dans la lune", "", "", {"Le voyage dans la lune"}),
            ("ubersee", "", "", {"Nosferatu, eine Symphonie des Grauens",
                                 "Das Cabinet des Dr. Caligari"}),
            ("Subs & Co", "", "", {"Night of the Living Dead", "Detour"}),
            ("bonanza", "", "", bonanza),
            ("Bonanza", "1", "", bonanza),
            ("Bonanza", "1", "2", {'"Bonanza" Death on Sun Mountain'}),
            ("Bonanza", "01", "03", {'"Bonanza" The Newcomers'}),
            ("Bonanza", "2", "", set()),
            ("Charade", "1", "1", set()),
            ("no such movie", "", "", set()),
        ]
        for query, season, episode, names in cases:
            with self.subTest(query=query, season=season, episode=episode):
                data = self.search(by_title(self.token, "all", query, season, episode))
                if not names:
                    self.assertIs(data, False)
                    continue
                self.assertEqual({r["MovieName"] for r in data}, names)
                if episode:
                    self.assertEqual({(r["SeriesSeason"], r["SeriesEpisode"]) for r in data},
                                     {(str(int(season)), str(int(episode)))})

    def test_languages_filter(self):
        every = self.search(by_imdb_id(self.token, "all", 63350))
        languages = {r["SubLanguageID"] for r in every}
        self.assertTrue({"eng", "hun", "ger"} <= languages)
        cases = [("eng", {"eng"}), ("hun,ger", {"hun", "ger"}), ("pol,xyz", {"pol"}),
                 ("all", languages), ("", languages)]
        for text, wanted in cases:
            with self.subTest(sublanguageid=text):
                data = self.search(by_imdb_id(self.token, text, 63350))
                self.assertEqual({r["SubLanguageID"] for r in data}, wanted)
                self.assertEqual(len(data), sum(r["SubLanguageID"] in wanted for r in every))
        self.assertIs(self.search(by_imdb_id(self.token, "xyz", 63350)), False)

    def test_results_carry_the_members_of_the_real_service(self):
        result = self.search(by_imdb_id(self.token, "hun", 63350))[0]
        members = ("MatchedBy IDSubMovieFile MovieHash MovieByteSize MovieTimeMS IDSubtitleFile "
                   "SubFileName SubActualCD SubSize SubHash SubLastTS SubTSGroup InfoReleaseGroup "
                   "InfoFormat InfoOther IDSubtitle UserID SubLanguageID SubFormat SubSumCD "
                   "SubAuthorComment SubAddDate SubBad SubRating SubSumVotes SubDownloadsCnt "
                   "MovieReleaseName MovieFPS IDMovie IDMovieImdb MovieName MovieNameEng MovieYear "
                   "MovieImdbRating SubFeatured UserNickName SubTranslator ISO639 LanguageName "
                   "SubComments SubHearingImpaired UserRank SeriesSeason SeriesEpisode MovieKind "
                   "SubHD SeriesIMDBParent SubEncoding SubAutoTranslation SubForeignPartsOnly "
                   "SubFromTrusted QueryCached SubTSGroupHash SubDownloadLink ZipDownloadLink "
                   "SubtitlesLink QueryNumber Score").split()
        self.assertEqual(sorted(result), sorted(members))
        self.assertEqual((result["ISO639"], result["LanguageName"], result["MovieYear"]),
                         ("hu", "Hungarian", "1968"))
        self.assertRegex(result["SubDownloadsCnt"], r"^[1-9]\d*$")

    def test_zip_download_holds_the_srt(self):
        result = self.search(by_imdb_id(self.token, "ger", 13442))[0]
        link = result["ZipDownloadLink"]
        self.assertRegex(link, r"^%s/download/sid-[a-z0-9]{26}/sub/%s$" % (
            re.escape(self.demo.url), result["IDSubtitle"]))
        status, headers, body = self.demo.get(link)
        self.assertEqual((status, headers["Content-Type"]), (200, "application/zip"))
        with zipfile.ZipFile(io.BytesIO(body)) as archive:
            self.assertIsNone(archive.testzip())
            names = [n for n in archive.namelist() if n.endswith(".srt")]
            self.assertEqual(names, [result["SubFileName"]])
            srt = archive.read(names[0])
        self.assertEqual(hashlib.md5(srt).hexdigest(), result["SubHash"])
        self.assertEqual(len(srt), int(result["SubSize"]))
        text = srt.decode("utf-8")
        self.assertTrue(text.startswith("1\r\n00:00:02,000 --> "))
        self.assertIn("Guten Abend.", text)
        status, _, packed = self.demo.get(result["SubDownloadLink"])
        self.assertEqual((status, gzip.decompress(packed)), (200, srt))

    def test_files_come_in_the_encoding_the_result_names(self):
        every = self.search(by_title(self.token, "all", "BluRay")) + self.search(
            by_imdb_id(self.token, "cze", 13442))
        self.assertEqual({r["SubEncoding"] for r in every}, {"UTF-8", "CP1250"})
        cases = [  # language, IMDb id, a line of the file
            ("cze", 13442, "Dobrý večer."),
            ("hun", None, "Vége van, győztünk."),
            ("eng", 63350, "Good evening."),
        ]
        for language, imdb_id, line in cases:
            with self.subTest(language=language):
                rows = [r for r in every if r["SubLanguageID"] == language
                        and (imdb_id is None or int(r["IDMovieImdb"]) == imdb_id)]
                if language == "hun":  # some Hungarian files are in the old code page
                    rows = [r for r in rows if r["SubEncoding"] == "CP1250"]
                result = rows[0]
                self.assertEqual(result["SubFormat"], "srt")
                status, _, packed = self.demo.get(result["SubDownloadLink"])
                raw = gzip.decompress(packed)
                self.assertEqual((len(raw), hashlib.md5(raw).hexdigest()),
                                 (int(result["SubSize"]), result["SubHash"]))
                self.assertIn(line, raw.decode(result["SubEncoding"]))
                if result["SubEncoding"] != "UTF-8":
                    self.assertRaises(UnicodeDecodeError, raw.decode, "utf-8")
                status, _, body = self.demo.get(result["ZipDownloadLink"])
                with zipfile.ZipFile(io.BytesIO(body)) as archive:
                    self.assertEqual(archive.read(result["SubFileName"]), raw)

    def test_unknown_paths_are_not_found(self):
        for path in ("/download/1.zip", "/download/../catalogue.py", "/download/1951000000.tar",
                     "/xml-rpc", "/"):
            with self.subTest(path=path):
                self.assertEqual(self.demo.get(self.demo.url + path)[0], 404)
        self.assertEqual(self.demo.post(plain_call("NoOperation", "").encode(), "/rpc")[0], 404)

    def test_bad_requests_get_a_fault_and_the_service_goes_on(self):
        bomb = ('<?xml version="1.0"?><!DOCTYPE m [<!ENTITY a "aaaaaaaaaa">'
                '<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>'
                "<methodCall><methodName>LogIn</methodName><params><param>"
                "<value><string>&b;</string></value></param></params></methodCall>")
        cases = [  # document, fault code
            ("this is not xml", -32700),
            (bomb, -32700),
            ('<?xml version="1.0"?><methodCall><methodName>Download</methodName></methodCall>',
             -32601),
            ('<?xml version="1.0"?><methodCall><params/></methodCall>', -32600),
            (plain_call("LogIn", "a").replace("<string>", "<int>").replace("</string>", "</int>"),
             -32600),
        ]
        for document, code in cases:
            with self.subTest(document=document[:60]):
                with self.assertRaises(xmlrpc.client.Fault) as caught:
                    self.demo.call(document)
                self.assertEqual(caught.exception.faultCode, code)
        self.assertEqual(self.demo.call(plain_call("LogIn", "a"))["status"],
                         "408 Invalid parameters")
        # Refused on its announced length alone, before any of it is read.
        with socket.create_connection(("127.0.0.1", self.demo.port), timeout=30) as peer:
            peer.sendall(b"POST /xml-rpc HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n")
            self.assertTrue(peer.makefile("rb").readline().startswith(b"HTTP/1.1 413 "))
        self.assertEqual(self.no_operation(self.token)["status"], "200 OK")

    def test_a_busy_port_is_reported(self):
        run = subprocess.run(demo_command("--port", str(self.demo.port), "--lifetime", "30"),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, "")
        self.assertIn("cannot listen on 127.0.0.1:%d" % self.demo.port, run.stderr)


if __name__ == "__main__":
    unittest.main()
