"""Starts the demo (quenmark-testservice --demo) on a free loopback port and talks to it like the
program does."""

import collections
import functools
import gzip
import http.client
import json
import os
import selectors
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import xmlrpc.client

sys.dont_write_bytecode = True
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# CMake names the binary it built; by hand, the usual build tree's.
SERVICE = os.environ.get("QUENMARK_TESTSERVICE") or os.path.join(
    ROOT, "build", "full", "tests", "service", "quenmark-testservice")

STARTUP_SECONDS = 60


def demo_command(*args):
    return [SERVICE, "--demo", *args]


class RunningDemo:
    """One service process; it ends when its input closes, and after 300 s at the latest.
    limits=False leaves out the REST face's rate limits (and the pacing they need), for tests
    of everything else: the limits have tests of their own."""

    def __init__(self, *args, lifetime="300", limits=True):
        self.log_file = tempfile.TemporaryFile()
        self.limits = limits
        self.process = subprocess.Popen(
            demo_command("--port", "0", "--lifetime", lifetime, *args,
                         *([] if limits else ["--no-limits"])),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log_file)
        lines = read_lines_until(self.process, lambda line: line.startswith("PORT "))
        self.port = int(lines[-1].split()[1])
        self.url = "http://127.0.0.1:%d" % self.port
        # The REST face's key follows the port line.
        word, self.api_key = self.process.stdout.readline().decode().split()
        assert word == "APIKEY", word
        # The sample lines follow the key line at once.
        count = len(sample_names()) if "--make-samples" in args else 0
        self.samples = [self.process.stdout.readline().decode().strip().split(" ", 1)[1]
                        for _ in range(count)]

    def close(self):
        """Closes the service's input and returns its exit status."""
        if self.log_file.closed:
            return self.process.returncode
        self.process.stdin.close()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self._final_log = self.log()
        self.log_file.close()
        return self.process.returncode

    def log(self):
        if self.log_file.closed:
            return self._final_log
        self.log_file.seek(0)
        return self.log_file.read().decode("utf-8", "replace")

    def post(self, body, path="/xml-rpc"):
        """Posts raw bytes; returns (status, headers, raw body)."""
        request = urllib.request.Request(self.url + path, data=body, method="POST", headers={
            "Content-Type": "text/xml", "Accept": "*/*", "Accept-Encoding": "gzip",
            "Connection": "Keep-Alive", "User-Agent": "Mozilla/3.0 (compatible; Indy Library)"})
        return fetch(request)

    def call(self, document):
        """Posts a request document; returns the decoded answer (or raises xmlrpc Fault)."""
        status, headers, raw = self.post(document.encode("utf-8"))
        assert status == 200, status
        return xmlrpc.client.loads(gzip.decompress(raw))[0][0]

    def get(self, url):
        return fetch(urllib.request.Request(url))


REST_AGENT = "Quenmark v1.0"


class RestClient:
    """Talks to the REST face as a careful client does: within five requests a second and one
    log-in a second, waiting out a 429 when one comes anyway; never follows a redirect."""

    def __init__(self, demo, api_key=None):
        self.demo = demo
        self.api_key = demo.api_key if api_key is None else api_key
        self._sent = collections.deque()
        self._last_login = 0.0

    def _pace(self, path):
        if not self.demo.limits:
            return
        while len(self._sent) >= 5:
            wait = self._sent[0] + 1.05 - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            self._sent.popleft()
        if path == "/login":
            time.sleep(max(0.0, self._last_login + 1.05 - time.monotonic()))
            self._last_login = time.monotonic()
        self._sent.append(time.monotonic())

    def raw(self, method, target, body=None, headers=None):
        """One request, unpaced: (status, headers, body bytes as sent)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.demo.port, timeout=30)
        try:
            connection.request(method, target, body=body, headers=headers or {})
            answer = connection.getresponse()
            return answer.status, answer.headers, answer.read()
        finally:
            connection.close()

    def headers(self, token=None, content=False):
        headers = {"Api-Key": self.api_key, "User-Agent": REST_AGENT,
                   "Accept": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        if content:
            headers["Content-Type"] = "application/json"
        return headers

    def call(self, method, path, body=None, token=None, headers=None):
        """(status, headers, decoded JSON or None) of a request under /api/v1."""
        data = None if body is None else json.dumps(body).encode()
        # A header given as None is left out.
        sent = {name: value for name, value in dict(self.headers(token, data is not None),
                                                    **(headers or {})).items() if value is not None}
        for _ in range(3):
            self._pace(path.partition("?")[0])
            status, answer_headers, raw = self.raw(method, "/api/v1" + path, data, sent)
            if status != 429:
                break
            time.sleep(float(answer_headers["Retry-After"]))
        if answer_headers.get("Content-Encoding") == "gzip":
            raw = gzip.decompress(raw)
        return status, answer_headers, json.loads(raw) if raw else None

    def log_in(self, user, password):
        status, _, answer = self.call("POST", "/login", {"username": user, "password": password})
        assert status == 200, (status, answer)
        return answer["token"]

    def search(self, params, token=None):
        """Every result of a search, page after page; params must hold canonical values."""
        items, page = [], 1
        while True:
            paged = dict(params, **({"page": str(page)} if page > 1 else {}))
            query = urllib.parse.urlencode(sorted(paged.items()), safe=",")
            status, _, answer = self.call("GET", "/subtitles" + ("?" + query if query else ""),
                                          token=token)
            assert status == 200, (status, query)
            items += answer["data"]
            if page >= answer["total_pages"]:
                return items
            page += 1


def fetch(request):
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, answer.headers, answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def read_lines_until(process, done):
    """Lines of the process's output up to the one that satisfies done, within a bound."""
    lines = []
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        while not lines or not done(lines[-1]):
            if not selector.select(timeout=STARTUP_SECONDS):
                raise AssertionError("demo service printed nothing for %d s" % STARTUP_SECONDS)
            line = process.stdout.readline().decode()
            if not line:
                raise AssertionError("demo service ended early with output %r" % lines)
            lines.append(line.strip())
    return lines


@functools.lru_cache(maxsize=None)
def _sample_identities():
    """Name -> (movie hash, size) of each sample movie file the demo writes, in its order."""
    folder = tempfile.mkdtemp(prefix="quenmark-samples-")
    try:
        run = subprocess.run(demo_command("--make-samples", folder, "--samples-only"),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stderr
        paths = [line.split(" ", 1)[1] for line in run.stdout.splitlines()]
        return {os.path.basename(path): file_hash(path) for path in paths}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def sample_names():
    """The names of the demo's sample movie files, in the order it lists them."""
    return list(_sample_identities())


def sample_identity(name):
    """(movie hash, size) of the sample movie file of that name."""
    return _sample_identities()[name]


def movie_hash(data):
    """Movie hash of a file's bytes, as 16 lower-case hex digits, computed here on its own.

    The size plus the little-endian 64-bit words of the first and the last 64 KiB. A short
    last read overwrites only the front of the 8-byte buffer, which keeps the older bytes
    behind them and is never cleared between the passes; small files depend on that.
    """
    size = len(data)
    total = size
    buffer = bytearray(8)
    for start in (0, max(size - 65536, 0)):
        window = data[start:start + 65536]
        for pos in range(0, len(window), 8):
            piece = window[pos:pos + 8]
            buffer[:len(piece)] = piece
            total += struct.unpack("<Q", buffer)[0]
    return "%016x" % (total & ((1 << 64) - 1))


def file_hash(path):
    """(movie hash, byte size) of a file."""
    with open(path, "rb") as f:
        data = f.read()
    return movie_hash(data), len(data)


# --- the request documents, laid out as the program writes them ---------------------------------

def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def plain_call(method, *values):
    """LogIn, LogOut and NoOperation."""
    params = "".join("    <param>      <value><string>%s</string></value>    </param>" % _escape(v)
                     for v in values)
    return ('<?xml version="1.0"?><methodCall>  <methodName>%s</methodName>  <params>%s  </params>'
            "</methodCall>" % (method, params))


def search_call(token, languages, *members):
    """SearchSubtitles with (name, value line) members after sublanguageid."""
    rest = "".join("        <member>         <name>%s</name>         %s        </member>" % member
                   for member in members)
    return ('<?xml version="1.0"?><methodCall>  <methodName>SearchSubtitles</methodName>  <params>'
            "    <param>      <value><string>%s</string></value>    </param>  <param>   <value>"
            "    <array>     <data>      <value>       <struct>        <member>"
            "         <name>sublanguageid</name>         <value><string>%s</string>"
            "         </value>        </member>%s       </struct>      </value>     </data>"
            "    </array>   </value>  </param> </params></methodCall>"
            % (_escape(token), _escape(languages), rest))


def by_hash(token, languages, movie_hash, size):
    return search_call(token, languages,
                       ("moviehash", "<value><string>%s</string></value>" % movie_hash),
                       ("moviebytesize", "<value><double>%d</double></value>" % size))


def by_imdb_id(token, languages, imdb_id):
    return search_call(token, languages, ("imdbid", "<value><string>%d</string></value>" % imdb_id))


def by_title(token, languages, query, season="", episode=""):
    string = "<value><string>%s</string></value>"
    return search_call(token, languages, ("query", string % _escape(query)),
                       ("season", string % season), ("episode", string % episode),
                       ("tag", string % ""))
