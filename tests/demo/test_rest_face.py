"""The demo's REST face over a real loopback socket: key, canonical queries, sessions,
searches, downloads with their quota, the rate limit, and the same rows as the XML-RPC face."""

import gzip
import http.client
import json
import re
import time
import unittest

from demo_fixture import (REST_AGENT, RestClient, RunningDemo, by_hash, by_imdb_id, by_title,
                          plain_call, sample_identity, sample_names)

PASSWORD = "pa&ss<wörd>"
XMLRPC_AGENT = "Torvanic - Quenmark v1.0"
NOTLD = "Night.of.the.Living.Dead.1968.avi"
BONANZA = {'"Bonanza" A Rose for Lotta', '"Bonanza" Death on Sun Mountain',
           '"Bonanza" The Newcomers'}


def movie_name(item):
    """The title a results page shows, put together as the XML-RPC face names it."""
    feature = item["attributes"]["feature_details"]
    if feature["feature_type"] == "Episode":
        return '"%s" %s' % (feature["parent_title"], feature["title"])
    return feature["title"]


# The REST codes that differ from the XML-RPC face's ISO639.
_ISO639 = {"pt-br": "pb", "pt-pt": "pt", "zh-cn": "zh"}


def rest_rows(item):
    """One row per file, as the XML-RPC face lists the files of a subtitle. The file names
    differ by face: the XML-RPC face's carry the format, the REST face's do not."""
    a = item["attributes"]
    f = a["feature_details"]
    return [(movie_name(item), str(f["year"]), f["imdb_id"],
             _ISO639.get(a["language"].lower(), a["language"].lower()), str(a["download_count"]),
             a["release"], str(file["file_id"]), str(file["cd_number"]), str(a["nb_cd"]),
             a["subtitle_id"], a["hearing_impaired"], f.get("season_number", 0),
             f.get("episode_number", 0)) for file in a["files"]]


def xmlrpc_row(m):
    return (m["MovieName"], m["MovieYear"], int(m["IDMovieImdb"]), m["ISO639"],
            m["SubDownloadsCnt"], m["MovieReleaseName"], m["IDSubtitleFile"], m["SubActualCD"],
            m["SubSumCD"], m["IDSubtitle"], m["SubHearingImpaired"] == "1",
            int(m["SeriesSeason"]), int(m["SeriesEpisode"]))


class RestFaceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo = RunningDemo("--user", "demo:" + PASSWORD, limits=False)
        cls.rest = RestClient(cls.demo)
        cls.xmlrpc_token = cls.demo.call(plain_call("LogIn", "", "", "en", XMLRPC_AGENT))["token"]

    @classmethod
    def tearDownClass(cls):
        cls.demo.close()

    def test_every_request_needs_the_key_and_a_user_agent_of_the_program(self):
        key = self.demo.api_key
        self.assertRegex(key, r"^[0-9a-f]{32}$")
        cases = [  # Api-Key, User-Agent (None: not sent), status
            (key, REST_AGENT, 200),
            (None, REST_AGENT, 403),
            ("x" + key, REST_AGENT, 403),
            (key[:-1], REST_AGENT, 403),
            (key, None, 400),
            (key, " ", 400),
            (key, "Python-urllib/3.11", 400),
            (key, "curl/7.88.1", 400),
        ]
        for api_key, agent, status in cases:
            with self.subTest(api_key=api_key, agent=agent):
                got, headers, answer = self.rest.call(
                    "GET", "/subtitles?imdb_id=63350",
                    headers={"Api-Key": api_key, "User-Agent": agent})
                self.assertEqual(got, status, answer)
                self.assertEqual(headers["Content-Type"], "application/json; charset=utf-8")
                if status == 403:  # the gateway's own words
                    self.assertEqual(answer["message"], "You cannot consume this service")
                elif status != 200:
                    self.assertEqual(answer["status"], status)
                    self.assertTrue(answer["message"])
        self.assertNotIn(key, self.demo.log())

    def test_a_key_given_on_the_command_line_is_the_one_accepted(self):
        demo = RunningDemo("--api-key", "quenmark-demo-key")
        self.addCleanup(demo.close)
        self.assertEqual(demo.api_key, "quenmark-demo-key")
        for key, status in (("quenmark-demo-key", 200), (self.demo.api_key, 403)):
            with self.subTest(key=key):
                self.assertEqual(RestClient(demo, key).call("GET", "/infos/formats")[0], status)

    def test_queries_not_in_canonical_form_are_redirected(self):
        cases = [  # query as sent, the canonical query it is sent to
            ("imdb_id=63350&page=1", "imdb_id=63350"),
            ("languages=en&imdb_id=63350", "imdb_id=63350&languages=en"),
            ("imdb_id=tt0063350", "imdb_id=63350"),
            ("imdb_id=063350&type=all", "imdb_id=63350"),
            ("languages=hu,en,DE", "languages=de,en,hu"),
            ("query=Night%20Of%20The", "query=night+of+the"),
            ("query=Night+Of+The", "query=night+of+the"),
            ("episode_number=02&query=bonanza&season_number=01",
             "episode_number=2&query=bonanza&season_number=1"),
            ("hearing_impaired=include&moviehash=0123456789ABCDEF",
             "moviehash=0123456789abcdef"),
            ("imdb_id=63350&languages=", "imdb_id=63350"),
            ("imdb_id=63350&imdb_id=63350", "imdb_id=63350"),
            ("", None),
        ]
        for sent, location in cases:
            with self.subTest(query=sent):
                status, headers, _ = self.rest.call("GET", "/subtitles" + ("?" + sent if sent
                                                                           else ""))
                if location is None:
                    self.assertEqual(status, 200)
                    continue
                self.assertEqual(status, 301)
                self.assertEqual(headers["Location"], "/api/v1/subtitles?" + location)
                self.assertEqual(headers["RateLimit-Limit"], "5")
                status, _, answer = self.rest.call("GET", headers["Location"][len("/api/v1"):])
                self.assertEqual(status, 200)
        # Canonical queries are answered as they are, an encoded comma included.
        for query in ("imdb_id=63350&languages=de%2Cen", "imdb_id=63350&languages=de,en",
                      "query=night+of+the"):
            with self.subTest(query=query):
                self.assertEqual(self.rest.call("GET", "/subtitles?" + query)[0], 200)

    def test_bad_parameters_are_refused(self):
        cases = [  # query, body
            ("moviehash=0123456789abcde", None),
            ("moviehash=0123456789abcdeg", None),
            ("imdb_id=abc", "imdb_id must be a number"),
            ("imdb_id=63350&type=film", "type must be one of all, episode, movie"),
            ("imdbid=63350", "Unknown parameter: imdbid"),
            ("imdb_id=63350&page=0", "page must be 1 or more"),
        ]
        for query, error in cases:
            with self.subTest(query=query):
                status, _, answer = self.rest.call("GET", "/subtitles?" + query)
                self.assertEqual(status, 400)
                self.assertEqual(answer, None if error is None
                                 else {"errors": [error], "status": 400})

    def test_log_in_user_info_and_log_out(self):
        cases = [  # body, status
            ({"username": "demo", "password": "wrong"}, 401),
            ({"username": "nobody", "password": PASSWORD}, 401),
            ({"username": "demo@example.org", "password": PASSWORD}, 400),
            ({"username": "demo"}, 400),
            ({"username": "", "password": ""}, 400),
        ]
        for body, status in cases:
            with self.subTest(body=body):
                got, _, answer = self.rest.call("POST", "/login", body)
                self.assertEqual((got, answer["status"]), (status, status))
                self.assertNotIn("token", answer)
        status, _, answer = self.rest.call("POST", "/login", {"username": "x"},
                                           headers={"Content-Type": "text/plain"})
        self.assertEqual(status, 415)

        status, _, answer = self.rest.call("POST", "/login",
                                           {"username": "demo", "password": PASSWORD})
        self.assertEqual(status, 200)
        self.assertEqual(answer["user"], {"allowed_translations": 1, "allowed_downloads": 1000,
                                          "level": "Sub leecher", "user_id": 3217795,
                                          "ext_installed": False, "vip": False})
        self.assertEqual((answer["base_url"], answer["status"]), ("127.0.0.1", 200))
        token = answer["token"]
        self.assertRegex(token, r"^[\w-]+\.[\w-]+\.[\w-]+$")
        # A second log-in carrying the first token is a log-in like any other.
        status, _, again = self.rest.call("POST", "/login",
                                          {"username": "demo", "password": PASSWORD}, token=token)
        self.assertEqual(status, 200)
        self.assertNotEqual(again["token"], token)

        status, headers, info = self.rest.call("GET", "/infos/user", token=token)
        self.assertEqual(status, 200)
        self.assertEqual(headers["Cache-Control"], "private, no-store")
        data = info["data"]
        self.assertEqual((data["username"], data["user_id"], data["allowed_downloads"]),
                         ("demo", 3217795, 1000))
        self.assertEqual(data["remaining_downloads"], 1000 - data["downloads_count"])
        self.assertEqual(self.rest.call("GET", "/subtitles?imdb_id=63350", token=token)[0], 200)

        self.assertEqual(self.rest.call("GET", "/infos/user")[0], 401)
        status, _, answer = self.rest.call("DELETE", "/logout", token=token)
        self.assertEqual((status, answer),
                         (200, {"message": "token successfully destroyed", "status": 200}))
        for method, path in (("GET", "/infos/user"), ("DELETE", "/logout"),
                             ("GET", "/subtitles?imdb_id=63350")):
            with self.subTest(stale=path):
                self.assertEqual(self.rest.call(method, path, token=token)[0], 401)
        log = self.demo.log()
        self.assertIn("REST POST /login -> 200", log)
        for secret in (PASSWORD, token):
            self.assertNotIn(secret, log)

    def test_search_by_hash_puts_matches_first(self):
        for name in sample_names():
            with self.subTest(sample=name):
                movie_hash, _ = sample_identity(name)
                found = self.rest.search({"moviehash": movie_hash})
                matches = [i["attributes"]["moviehash_match"] for i in found]
                self.assertTrue(matches and matches[0])
                self.assertEqual(matches, sorted(matches, reverse=True))
        movie_hash, _ = sample_identity(NOTLD)
        found = self.rest.search({"moviehash": movie_hash, "imdb_id": "63350"})
        matches = [i["attributes"]["moviehash_match"] for i in found]
        self.assertEqual(matches, sorted(matches, reverse=True))
        self.assertTrue(matches[0] and not matches[-1])
        self.assertEqual(self.rest.search({"moviehash": movie_hash, "imdb_id": "63350",
                                           "moviehash_match": "only"}),
                         [i for i in found if i["attributes"]["moviehash_match"]])
        self.assertNotIn("moviehash_match",
                         self.rest.search({"imdb_id": "63350"})[0]["attributes"])
        self.assertEqual(self.rest.search({"moviehash": "0123456789abcdef"}), [])

    def test_search_by_imdb_id_and_by_title(self):
        cases = [  # parameters, movie names, feature type
            ({"imdb_id": "63350"}, {"Night of the Living Dead"}, "Movie"),
            ({"imdb_id": "529322"}, {'"Bonanza" Death on Sun Mountain'}, "Episode"),
            # A show's id finds its episodes only as parent_imdb_id.
            ({"imdb_id": "52451"}, set(), None),
            ({"parent_imdb_id": "52451"}, BONANZA, "Episode"),
            ({"parent_imdb_id": "52451", "season_number": "1", "episode_number": "3"},
             {'"Bonanza" The Newcomers'}, "Episode"),
            ({"query": "night of the living dead"}, {"Night of the Living Dead"}, "Movie"),
            ({"query": "броненосец"}, {"Броненосец «Потёмкин»"}, "Movie"),
            ({"query": "bonanza", "season_number": "1", "episode_number": "2"},
             {'"Bonanza" Death on Sun Mountain'}, "Episode"),
            ({"query": "bonanza", "season_number": "2"}, set(), None),
            ({"imdb_id": "9999999"}, set(), None),
        ]
        for params, names, kind in cases:
            with self.subTest(params=params):
                found = self.rest.search(params)
                self.assertEqual({movie_name(i) for i in found}, names)
                for item in found:
                    feature = item["attributes"]["feature_details"]
                    self.assertEqual(feature["feature_type"], kind)
                    if kind == "Episode":
                        self.assertEqual(feature["parent_imdb_id"], 52451)
                        self.assertRegex(feature["movie_name"], r"^Bonanza - S01E0\d  \S")

    def test_languages_in_the_services_codes(self):
        every = self.rest.search({"imdb_id": "63350"})
        cases = [("en", {"en"}), ("de,hu", {"de", "hu"}), ("pt-br", {"pt-BR"}),
                 ("pl,xx", {"pl"}), ("xx", set())]
        for codes, wanted in cases:
            with self.subTest(languages=codes):
                found = self.rest.search({"imdb_id": "63350", "languages": codes})
                self.assertEqual({i["attributes"]["language"] for i in found}, wanted)
                self.assertEqual(len(found),
                                 sum(i["attributes"]["language"] in wanted for i in every))
        status, _, answer = self.rest.call("GET", "/infos/languages")
        codes = {entry["language_code"] for entry in answer["data"]}
        self.assertTrue({"en", "hu", "pt-br", "pt-pt", "cs"} <= codes)

    def test_pages_of_fifty(self):
        status, _, first = self.rest.call("GET", "/subtitles?query=bluray")
        self.assertEqual(status, 200)
        total = first["total_count"]
        self.assertGreater(total, 100)
        self.assertEqual((first["per_page"], first["page"], first["total_pages"]),
                         (50, 1, (total + 49) // 50))
        pages = [first["data"]]
        for number in range(2, first["total_pages"] + 2):
            status, _, answer = self.rest.call("GET", "/subtitles?page=%d&query=bluray" % number)
            self.assertEqual((status, answer["page"], answer["total_count"]),
                             (200, number, total))
            pages.append(answer["data"])
        self.assertEqual([len(p) for p in pages],
                         [50] * (total // 50) + [total % 50] + [0])
        ids = [item["id"] for page in pages for item in page]
        self.assertEqual(len(set(ids)), total)
        status, _, empty = self.rest.call("GET", "/subtitles?query=no+such+movie")
        self.assertEqual(empty, {"total_pages": 0, "total_count": 0, "per_page": 50, "page": 1,
                                 "data": []})

    def test_both_faces_give_the_same_rows(self):
        movie_hash, size = sample_identity(NOTLD)
        token = self.xmlrpc_token
        cases = [  # XML-RPC call, REST parameters
            (by_hash(token, "eng,hun,ger,pob", movie_hash, size),
             {"moviehash": movie_hash, "languages": "de,en,hu,pt-br"}),
            (by_imdb_id(token, "all", 13442), {"imdb_id": "13442"}),
            (by_imdb_id(token, "cze,hun", 15648), {"imdb_id": "15648", "languages": "cs,hu"}),
            (by_title(token, "all", "Bonanza", "1", "2"),
             {"query": "bonanza", "season_number": "1", "episode_number": "2"}),
            (by_title(token, "all", "bluray"), {"query": "bluray"}),
            (by_title(token, "eng", "ubersee"), {"query": "ubersee", "languages": "en"}),
        ]
        for document, params in cases:
            with self.subTest(params=params):
                answer = self.demo.call(document)
                self.assertEqual(answer["status"], "200 OK")
                expected = [xmlrpc_row(m) for m in answer["data"]]
                self.assertTrue(expected)
                # A hash search also lists the film's other subtitles, after the matches.
                self.assertEqual([row for i in self.rest.search(params) for row in rest_rows(i)
                                  if i["attributes"].get("moviehash_match", True)], expected)

    def test_subtitle_pages_are_on_the_demos_own_host(self):
        item = self.rest.search({"imdb_id": "17925", "languages": "en"})[0]
        url = item["attributes"]["url"]
        self.assertRegex(url, r"^%s/subtitles/%s$" % (re.escape(self.demo.url), item["id"]))
        status, _, page = self.demo.get(url)
        self.assertEqual(status, 200)
        self.assertIn(item["attributes"]["release"], page.decode())

    def test_gzip_when_asked_and_connections_kept_open(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.demo.port, timeout=30)
        self.addCleanup(connection.close)
        headers = self.rest.headers()
        if self.demo.limits:
            time.sleep(1.05)  # unpaced: a second of its own, whatever ran before
        for encoding in ("gzip", None):
            with self.subTest(encoding=encoding):
                connection.request("GET", "/api/v1/subtitles?imdb_id=63350", headers=dict(
                    headers, **({"Accept-Encoding": encoding} if encoding else {})))
                answer = connection.getresponse()
                raw = answer.read()
                self.assertEqual((answer.status, answer.version), (200, 11))
                self.assertEqual(answer.headers.get("Content-Encoding"), encoding)
                body = gzip.decompress(raw) if encoding else raw
                self.assertEqual(json.loads(body)["total_count"], 13)
                if self.demo.limits:
                    time.sleep(0.25)  # within the rate limit, on the same connection


class RestDownloadTest(unittest.TestCase):
    """Quotas small enough to run out: two downloads anonymous, three for the user."""

    def setUp(self):
        self.demo = RunningDemo("--user", "demo:" + PASSWORD,
                                "--anonymous-limit", "2", "--user-limit", "3", limits=False)
        self.addCleanup(self.demo.close)
        self.rest = RestClient(self.demo)
        found = self.rest.search({"imdb_id": "13442"})
        self.file_ids = [i["attributes"]["files"][0]["file_id"] for i in found]

    def download(self, file_id, token=None):
        status, _, answer = self.rest.call("POST", "/download", {"file_id": file_id},
                                           token=token)
        return status, answer

    def test_downloads_count_until_the_quota_is_used_up(self):
        for token, limit in ((None, 2), (self.rest.log_in("demo", PASSWORD), 3)):
            with self.subTest(user=token is not None):
                for n in range(1, limit + 1):
                    status, answer = self.download(self.file_ids[n], token)
                    self.assertEqual(status, 200, answer)
                    self.assertEqual((answer["requests"], answer["remaining"]), (n, limit - n))
                    self.assertRegex(answer["reset_time_utc"],
                                     r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
                    self.assertRegex(answer["reset_time"], r"^\d+ hours and \d+ minutes$")
                status, answer = self.download(self.file_ids[0], token)
                self.assertEqual(status, 406)
                self.assertEqual((answer["requests"], answer["remaining"]), (limit, 0))
                self.assertTrue(answer["message"].startswith(
                    "You have downloaded your allowed %d subtitles for 24h.Your quota will be "
                    "renewed in " % limit), answer["message"])
                self.assertIn("reset_time_utc", answer)
        # The user's count is the one the XML-RPC face shows for the account, and the
        # account's XML-RPC links are refused too.
        xmlrpc = self.demo.call(plain_call("LogIn", "demo", PASSWORD, "en", XMLRPC_AGENT))
        limits = self.demo.call(plain_call("NoOperation", xmlrpc["token"]))["download_limits"]
        self.assertEqual((limits["client_24h_download_count"], limits["client_download_quota"],
                          limits["client_24h_download_limit"]), (3, 0, 3))
        link = self.demo.call(by_imdb_id(xmlrpc["token"], "eng", 63350))["data"][0]
        self.assertEqual(self.demo.get(link["SubDownloadLink"])[0], 406)

    def test_the_link_serves_the_file_as_utf8_text_without_counting_again(self):
        found = self.rest.search({"imdb_id": "13442", "languages": "cs"})
        item = found[0]["attributes"]
        status, answer = self.download(item["files"][0]["file_id"])
        self.assertEqual(status, 200)
        self.assertEqual(answer["file_name"], item["files"][0]["file_name"] + ".srt")
        self.assertTrue(answer["link"].startswith(self.demo.url + "/download/"))
        for _ in range(2):  # a link can be fetched again while it lives
            status, headers, body = self.demo.get(answer["link"])
            self.assertEqual((status, headers["Content-Type"]), (200, "text/plain; charset=utf-8"))
            text = body.decode("utf-8")
            self.assertIn("Dobrý večer.", text)
            self.assertTrue(text.startswith("1\r\n00:00:02,000 --> "))
        status, answer = self.download(self.file_ids[0])
        self.assertEqual((status, answer["requests"]), (200, 2))
        key = answer["link"].split("/")[4]
        for link in (answer["link"].replace(key, "f" * 32),
                     self.demo.url + "/download/%s/subfile/" % key):
            with self.subTest(link=link):
                self.assertEqual(self.demo.get(link)[0], 404)

    def test_bad_download_requests(self):
        cases = [  # body, status
            ({}, 400), ({"file_id": "1951000000"}, 400), ({"file_id": True}, 400),
            ({"file_id": 1}, 400), ({"file_id": self.file_ids[0], "sub_format": "ass"}, 400),
            ({"file_id": self.file_ids[0], "in_fps": 25}, 400),
            ({"file_id": self.file_ids[0], "timeshift": "2.5"}, 400),
            ({"file_id": self.file_ids[0], "file_name": 7}, 400),
        ]
        for body, status in cases:
            with self.subTest(body=body):
                got, _, answer = self.rest.call("POST", "/download", body)
                self.assertEqual((got, answer["status"]), (status, status))
        status, _, answer = self.rest.call("POST", "/download", [1])
        self.assertEqual(status, 400)
        # None of them was counted.
        self.assertEqual(self.download(self.file_ids[0])[1]["requests"], 1)


class RateLimitTest(unittest.TestCase):
    def test_more_than_five_requests_a_second_get_429(self):
        demo = RunningDemo()
        self.addCleanup(demo.close)
        rest = RestClient(demo)
        headers = rest.headers()
        answers = [rest.raw("GET", "/api/v1/infos/formats", headers=headers)
                   for _ in range(8)]
        statuses = [status for status, _, _ in answers]
        self.assertEqual(statuses[:5], [200] * 5)
        self.assertIn(429, statuses[5:])
        status, limited, body = answers[statuses.index(429)]
        self.assertEqual((limited["Retry-After"], limited["RateLimit-Remaining"],
                          limited["X-RateLimit-Remaining-Second"]), ("1", "0", "0"))
        self.assertEqual(json.loads(body), {"message": "API rate limit exceeded"})
        time.sleep(float(limited["Retry-After"]))
        self.assertEqual(rest.raw("GET", "/api/v1/infos/formats", headers=headers)[0], 200)
        # One log-in a second, refused or not: on a demo the requests above have not touched.
        fresh = RunningDemo()
        self.addCleanup(fresh.close)
        rest = RestClient(fresh)
        login = json.dumps({"username": "demo", "password": "wrong"})
        headers = rest.headers(content=True)
        self.assertEqual([rest.raw("POST", "/api/v1/login", login, headers)[0]
                          for _ in range(2)], [401, 429])


if __name__ == "__main__":
    unittest.main()
