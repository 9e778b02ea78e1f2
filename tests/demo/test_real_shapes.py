"""The REST face answers in the shapes the real service sent: the recorded answers beside the
source tree (../shared/rest-samples) are read as they are and compared member by member."""

import collections
import json
import os
import re
import socket
import time
import unittest

from demo_fixture import RestClient, RunningDemo, sample_identity

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES_DIR = os.environ.get("QUENMARK_REST_SAMPLES") or os.path.normpath(
    os.path.join(HERE, "..", "..", "..", "shared", "rest-samples"))
SUBTITLE_EXTENSIONS = {"srt", "sub", "ssa", "ass", "vtt", "smi", "mpl", "txt", "dfxp", "idx"}
# Members the recorded answers happen not to show null, though the service sends null there.
NULLABLE = {"$.data[].attributes.feature_details.imdb_id"}
# Members only some answers carry: the hash match, only when a hash was sent.
OPTIONAL = {"$.data[].attributes": {"moviehash_match"}}
OPTIONAL_KINDS = {"$.data[].attributes.moviehash_match": {"boolean"}}


def read_sample(name):
    path = os.path.join(SAMPLES_DIR, name)
    if not os.path.isfile(path):
        raise unittest.SkipTest("no recorded answers at %s (set QUENMARK_REST_SAMPLES)"
                                % SAMPLES_DIR)
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _kind(value):
    for kind, types in (("null", type(None)), ("boolean", bool), ("integer", int),
                        ("number", float), ("string", str), ("array", list), ("object", dict)):
        if isinstance(value, types):
            return kind
    raise TypeError(value)


def shape(value, path="$", into=None):
    """Path (list items as "[]") -> the kinds of value and the member-name sets seen there."""
    into = into if into is not None else collections.defaultdict(
        lambda: {"kinds": set(), "members": set()})
    into[path]["kinds"].add(_kind(value))
    if isinstance(value, dict):
        into[path]["members"].add(frozenset(value) - OPTIONAL.get(path, set()))
        for name, member in value.items():
            shape(member, "%s.%s" % (path, name), into)
    elif isinstance(value, list):
        for member in value:
            shape(member, path + "[]", into)
    return into


class RealShapesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo = RunningDemo(limits=False)
        cls.rest = RestClient(cls.demo)

    @classmethod
    def tearDownClass(cls):
        cls.demo.close()

    def get(self, target):
        status, headers, answer = self.rest.call("GET", target)
        self.assertEqual(status, 200, target)
        return answer

    def assertSameShape(self, recorded, answers):
        """Every member of the answers has a name, a kind and siblings seen in the recorded
        answers at the same place, and the answers show every place the recorded ones do."""
        want = shape(recorded[0])
        for extra in recorded[1:]:
            shape(extra, into=want)
        have = shape(answers[0])
        for extra in answers[1:]:
            shape(extra, into=have)
        for path, seen in have.items():
            with self.subTest(path=path):
                if path in OPTIONAL_KINDS:
                    self.assertLessEqual(seen["kinds"], OPTIONAL_KINDS[path])
                    continue
                self.assertTrue(path in want, "%s is in no recorded answer" % path)
                allowed = want[path]["kinds"] | ({"null"} if path in NULLABLE else set())
                self.assertLessEqual(seen["kinds"], allowed)
                self.assertLessEqual(seen["members"], want[path]["members"])
        self.assertEqual(sorted(set(want) - set(have)), [])

    def test_search_answers_are_shaped_like_the_recorded_ones(self):
        recorded = [read_sample("subtitles_imdb_id-770828_languages-de.json"),
                    read_sample("subtitles_episode-6_season-2_hu.json")]
        answers = [self.get("/subtitles?imdb_id=17136&languages=de"),
                   self.get("/subtitles?episode_number=2&parent_imdb_id=52451&season_number=1"),
                   self.get("/subtitles?query=colourised+fan+cut"),
                   self.get("/subtitles?moviehash=%s" % sample_hash("Charade.1963.mp4"))]
        self.assertSameShape(recorded, answers)
        for answer in answers:
            for item in answer["data"]:
                self.assertNotIn("format", item["attributes"])

    def test_download_answer_is_shaped_like_the_recorded_one(self):
        recorded = read_sample("download_answer.json")
        item = self.get("/subtitles?imdb_id=63350&languages=en")["data"][0]
        # The recorded request, for a file of ours: the name asked for gets the extension.
        # It was an account's, as ours is.
        body = dict(recorded["request_body"], file_id=item["attributes"]["files"][0]["file_id"])
        token = self.rest.log_in("demo", "demo")
        status, _, answer = self.rest.call("POST", "/download", body, token=token)
        self.assertEqual(status, 200, answer)
        self.assertSameShape([recorded["answer"]], [answer])
        self.assertEqual(answer["file_name"], recorded["request_body"]["file_name"] + ".srt")
        self.assertTrue(answer["link"].endswith("/" + answer["file_name"]))
        self.assertRegex(answer["reset_time"], r"^\d+ hours and \d+ minutes$")
        self.assertRegex(answer["message"], r"^Your quota will be renewed in \d+ hours and \d+ "
                                            r"minutes \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\) "
                                            r"ts=%d $" % answer["ts"])

    def test_the_recorded_redirect_and_bad_hash_requests_get_the_recorded_answers(self):
        for name in ("redirect_301.json", "bad_hash_400.json"):
            with self.subTest(name):
                recorded = read_sample(name)
                if self.demo.limits:
                    time.sleep(1.05)  # unpaced: a second of its own
                status, headers, body = self.rest.raw("GET", recorded["request"],
                                                      headers=self.rest.headers())
                self.assertEqual(status, recorded["status"])
                sent = {key.lower(): values[0] for key, values in recorded["headers"].items()}
                # The names of the gateway in front of the service are its own.
                for header in set(sent) - {"server", "via"}:
                    self.assertIn(header, {k.lower() for k in headers.keys()})
                for header in ("location", "x-reason", "content-length", "ratelimit-limit",
                               "ratelimit-reset", "x-ratelimit-limit-second"):
                    if header in sent:
                        self.assertEqual(headers[header], sent[header], header)
                if "body" in recorded:
                    self.assertEqual(body.decode(), recorded["body"])

    def test_file_names_carry_no_format(self):
        found = self.rest.search({"query": "bluray"}) + self.rest.search({"query": "dvdrip"})
        names = [f["file_name"] for i in found for f in i["attributes"]["files"]]
        self.assertGreater(len(names), 80)
        for name in names:
            self.assertNotIn(name.rsplit(".", 1)[-1].lower(), SUBTITLE_EXTENSIONS, name)
        # Over the whole catalogue, every kind of name the service was seen to send.
        every = [f["file_name"] for i in self.rest.search({}) for f in i["attributes"]["files"]]
        kinds = {"no dot at all": lambda n: "." not in n,
                 "no extension": lambda n: re.search(r"-[A-Za-z]+$", n),
                 ".idx.mkv": lambda n: n.endswith(".idx.mkv"),
                 ".Full - German": lambda n: n.endswith(".Full - German"),
                 ".cd2": lambda n: n.endswith(".cd2"), ".eng": lambda n: n.endswith(".eng"),
                 ".en": lambda n: n.endswith(".en"), ".com": lambda n: n.endswith(".com")}
        for kind, test in kinds.items():
            with self.subTest(kind=kind):
                self.assertTrue(any(test(n) for n in every))

    def test_subtitles_of_several_files_share_one_page(self):
        found = self.get("/subtitles?imdb_id=17136")["data"]
        sizes = {}
        for item in found:
            a = item["attributes"]
            files = a["files"]
            self.assertEqual(a["nb_cd"], len(files))
            self.assertEqual([f["cd_number"] for f in files], list(range(1, len(files) + 1)))
            self.assertEqual(len({f["file_id"] for f in files}), len(files))
            sizes[a["language"]] = sizes.get(a["language"], []) + [len(files)]
        self.assertIn(9, sizes["de"])
        self.assertIn(3, sizes["en"])
        names = [f["file_name"] for i in found for f in i["attributes"]["files"]
                 if i["attributes"]["nb_cd"] == 3]
        self.assertEqual([n[-4:] for n in names], [".cd1", ".cd2", ".cd3"])

    def test_rows_without_imdb_id_and_regional_codes_in_mixed_case(self):
        found = self.get("/subtitles?query=colourised+fan+cut")["data"]
        self.assertTrue(found)
        for item in found:
            self.assertIsNone(item["attributes"]["feature_details"]["imdb_id"])
        cases = [("zh-cn", {"zh-CN"}), ("pt-br", {"pt-BR"}), ("de,zh-cn", {"de", "zh-CN"})]
        for codes, wanted in cases:
            with self.subTest(languages=codes):
                found = self.get("/subtitles?imdb_id=17136&languages=" + codes)["data"]
                self.assertEqual({i["attributes"]["language"] for i in found}, wanted)

    def test_a_hash_search_answers_rows_of_other_films_too(self):
        found = self.get("/subtitles?moviehash=" + sample_hash("Charade.1963.mp4"))["data"]
        matched = [i for i in found if i["attributes"]["moviehash_match"]]
        titles = collections.Counter(i["attributes"]["feature_details"]["title"] for i in matched)
        self.assertEqual(set(titles), {"Charade", "Detour"})
        # The matches first; then the other subtitles of the films they are of.
        self.assertEqual(found[:len(matched)], matched)
        self.assertEqual({i["attributes"]["feature_details"]["title"] for i in found},
                         {"Charade", "Detour"})

    def test_a_shows_id_finds_its_episodes_as_parent_only(self):
        cases = [  # query, (season, episode) of the episodes found
            ("imdb_id=52451", set()),
            ("parent_imdb_id=52451", {(1, 1), (1, 2), (1, 3)}),
            ("parent_imdb_id=52451&season_number=1", {(1, 1), (1, 2), (1, 3)}),
            ("episode_number=3&parent_imdb_id=52451&season_number=1", {(1, 3)}),
            ("parent_imdb_id=52451&season_number=2", set()),
            ("imdb_id=529322", {(1, 2)}),  # an episode's own id
            ("parent_imdb_id=0", set()),  # movies have no show
        ]
        for query, episodes in cases:
            with self.subTest(query=query):
                found = self.get("/subtitles?" + query)["data"]
                self.assertEqual({(i["attributes"]["feature_details"]["season_number"],
                                   i["attributes"]["feature_details"]["episode_number"])
                                  for i in found}, episodes)

    def test_the_language_list_is_the_services_live_one(self):
        codes = {e["language_code"] for e in self.get("/infos/languages")["data"]}
        self.assertLessEqual({"az-az", "az-zb", "ab", "zh-ca", "tm-td", "en", "pt-br", "zh-cn"},
                             codes)
        self.assertEqual(codes & {"fy", "ky", "lo", "az"}, set())
        # Every language of the catalogue can be asked for.
        for language in {i["attributes"]["language"] for i in self.rest.search({})}:
            self.assertIn(language.lower(), codes)


def sample_hash(name):
    return sample_identity(name)[0]


class DownloadFormatsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.demo = RunningDemo(limits=False)
        cls.rest = RestClient(cls.demo)

    @classmethod
    def tearDownClass(cls):
        cls.demo.close()

    def download(self, body):
        status, _, answer = self.rest.call("POST", "/download", body)
        self.assertEqual(status, 200, answer)
        status, _, text = self.demo.get(answer["link"])
        self.assertEqual(status, 200)
        return answer["file_name"], text.decode("utf-8")

    def test_each_format_is_converted_and_named_for_it(self):
        status, _, listed = self.rest.call("GET", "/infos/formats")
        self.assertEqual(listed, {"data": {"output_formats": ["srt", "sub", "mpl", "webvtt",
                                                              "dfxp", "txt"]}})
        item = self.rest.search({"imdb_id": "63350", "languages": "en"})[0]["attributes"]
        self.assertEqual(item["fps"], 23.976)
        file = item["files"][0]
        cases = [  # sub_format, extension, how the file begins
            (None, "srt", "1\r\n00:00:02,000 --> 00:00:0"),
            ("srt", "srt", "1\r\n00:00:02,000 --> 00:00:0"),
            ("sub", "sub", "{48}{"),
            ("mpl", "mpl", "[20]["),
            ("webvtt", "webvtt", "WEBVTT\n\n00:00:02.000 --> 00:00:0"),
            ("dfxp", "dfxp", '<?xml version="1.0" encoding="utf-8"?>\n<tt xmlns='),
            ("txt", "txt", "[Night of the Living Dead (1968)]\r\nGood evening.\r\n"),
        ]
        srt = None
        for sub_format, extension, start in cases:
            with self.subTest(sub_format=sub_format):
                body = {"file_id": file["file_id"]}
                if sub_format:
                    body["sub_format"] = sub_format
                name, text = self.download(body)
                self.assertEqual(name, "%s.%s" % (file["file_name"], extension))
                self.assertTrue(text.startswith(start), text[:80])
                self.assertIn("Good evening.", text)
                srt = srt or text
        # Timing options move every cue.
        _, shifted = self.download({"file_id": file["file_id"], "timeshift": 1.5})
        self.assertTrue(shifted.startswith("1\r\n00:00:03,500 --> "))
        _, slower = self.download({"file_id": file["file_id"], "in_fps": 25, "out_fps": 12.5})
        self.assertTrue(slower.startswith("1\r\n00:00:04,000 --> "))
        self.assertEqual(len(shifted.splitlines()), len(srt.splitlines()))

    def test_each_file_of_a_subtitle_downloads_its_own_content(self):
        found = self.rest.search({"imdb_id": "17136", "languages": "en"})
        files = next(i["attributes"]["files"] for i in found if i["attributes"]["nb_cd"] == 3)
        texts = []
        for file in files:
            with self.subTest(cd=file["cd_number"]):
                name, text = self.download({"file_id": file["file_id"]})
                self.assertEqual(name, file["file_name"] + ".srt")
                self.assertIn("CD %d/3" % file["cd_number"], text)
                texts.append(text)
        self.assertEqual(len(set(texts)), 3)


class LimitsTest(unittest.TestCase):
    def limited_demo(self):
        demo = RunningDemo()
        self.addCleanup(demo.close)
        return demo

    def test_every_answer_carries_the_rate_headers(self):
        demo = self.limited_demo()
        rest = RestClient(demo)
        cases = [  # method, target, headers over the client's own, status
            ("GET", "/api/v1/subtitles?imdb_id=63350", {}, 200),
            ("GET", "/api/v1/subtitles?imdb_id=63350&page=1", {}, 301),
            ("GET", "/api/v1/subtitles?moviehash=abc", {}, 400),
            ("GET", "/api/v1/infos/user", {}, 401),
            ("GET", "/api/v1/infos/formats", {"Api-Key": "wrong-key"}, 403),
            ("GET", "/api/v1/nothing", {}, 404),
        ]
        for index, (method, target, headers, status) in enumerate(cases):
            if index and index % 5 == 0:
                # Within the limit: five requests a demo, not five a second waited out.
                rest = RestClient(self.limited_demo())
            with self.subTest(target=target, status=status):
                got, answer, _ = rest.raw(method, target, headers=dict(rest.headers(), **headers))
                self.assertEqual(got, status)
                for name in ("RateLimit-Limit", "RateLimit-Remaining", "RateLimit-Reset",
                             "X-RateLimit-Limit-Second", "X-RateLimit-Remaining-Second"):
                    self.assertRegex(answer.get(name, ""), r"^\d+$", name)
        # A demo no request has touched yet.
        rest = RestClient(self.limited_demo())
        answers = [rest.raw("GET", "/api/v1/infos/formats", headers=rest.headers())
                   for _ in range(7)]
        statuses = [status for status, _, _ in answers]
        self.assertEqual(statuses[:5], [200] * 5)
        self.assertIn(429, statuses[5:])
        _, refused, body = answers[statuses.index(429)]
        self.assertEqual({name: refused[name] for name in (
            "Retry-After", "RateLimit-Limit", "RateLimit-Remaining", "RateLimit-Reset",
            "X-RateLimit-Limit-Second", "X-RateLimit-Remaining-Second")},
            {"Retry-After": "1", "RateLimit-Limit": "5", "RateLimit-Remaining": "0",
             "RateLimit-Reset": "1", "X-RateLimit-Limit-Second": "5",
             "X-RateLimit-Remaining-Second": "0"})
        self.assertEqual(json.loads(body), {"message": "API rate limit exceeded"})

    def test_a_second_log_in_within_the_second_is_refused(self):
        # The windows (1 a second, 10 a minute, 30 an hour) are the service's own tests' case.
        demo = self.limited_demo()
        client = RestClient(demo)
        login = json.dumps({"username": "demo", "password": "wrong"})
        headers = dict(client.headers(), **{"Content-Type": "application/json"})
        first, second = [client.raw("POST", "/api/v1/login", login, headers) for _ in range(2)]
        self.assertEqual((first[0], second[0]), (401, 429))
        self.assertEqual(second[1]["Retry-After"], "1")
        self.assertEqual(client.raw("GET", "/api/v1/infos/formats",
                                    headers=client.headers())[0], 200)


class QuietLogTest(unittest.TestCase):
    def test_one_line_per_request_and_nothing_for_an_idle_connection(self):
        demo = RunningDemo()
        self.addCleanup(demo.close)
        rest = RestClient(demo)
        self.assertEqual(rest.call("GET", "/infos/formats")[0], 200)
        with socket.create_connection(("127.0.0.1", demo.port), timeout=10):
            time.sleep(0.5)  # connected, sends nothing, goes
        demo.close()
        log = demo.log()
        self.assertEqual(len(re.findall(r"^demo: REST GET /infos/formats ", log, re.M)), 1)
        self.assertEqual(len(log.splitlines()), 3, log)  # serving, the request, stopping


if __name__ == "__main__":
    unittest.main()
