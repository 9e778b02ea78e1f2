"""The service's methods: sessions, download limits and the subtitle search."""

import collections
import hmac
import json
import secrets
import string
import threading
import time

import subtitles

OK = "200 OK"
UNAUTHORIZED = "401 Unauthorized"
NO_SESSION = "406 No session"
INVALID_PARAMETERS = "408 Invalid parameters"
EMPTY_USER_AGENT = "411 Empty or invalid useragent"

DEMO_USER_ID = "3217795"
MAX_SESSIONS = 10_000
DAY_SECONDS = 24 * 3600
_TOKEN_LETTERS = string.ascii_lowercase + string.digits


def quoted(value, limit=120):
    """A value for the log: quoted, control characters escaped, long ones cut."""
    text = json.dumps(str(value), ensure_ascii=False)
    return text if len(text) <= limit else text[:limit] + '..."'


class Session:
    def __init__(self, user):
        self.user = user  # None for an anonymous session

    def describe(self):
        return "session=" + ("anonymous" if self.user is None else "user:" + quoted(self.user))


def _in_session(method):
    """Runs a method for the session its first parameter names, else answers "406 No session"."""
    def call(self, params):
        with self._lock:
            token = params[0] if params and isinstance(params[0], str) else None
            session = self._sessions.get(token)
        if session is None:
            return {"status": NO_SESSION}, "session=none"
        return method(self, session, params)
    return call


class DemoService:
    def __init__(self, base_url, user, password, anonymous_limit, user_limit):
        self.subtitles = subtitles.build(base_url)
        self.by_file_id = {s.file_id: s for s in self.subtitles}
        self.by_subtitle_id = {s.members["IDSubtitle"]: s for s in self.subtitles}
        self._user = user
        self._password = password.encode("utf-8")
        self._limits = (anonymous_limit, user_limit)
        self._sessions = collections.OrderedDict()
        self._downloads = collections.deque(maxlen=1_000_000)
        self._lock = threading.Lock()
        self.methods = {"LogIn": self.log_in, "LogOut": self.log_out,
                        "NoOperation": self.no_operation, "SearchSubtitles": self.search_subtitles}

    # Each method takes the call's parameters and returns (answer struct, log text).

    def log_in(self, params):
        if len(params) < 4:
            return {"status": INVALID_PARAMETERS}, "(missing parameters)"
        user, password, language, agent = (str(p) for p in params[:4])
        log = "user=%s language=%s useragent=%s" % (quoted(user), quoted(language), quoted(agent))
        if not agent.strip():
            return {"status": EMPTY_USER_AGENT}, log
        if user == "" and password == "":
            session = Session(None)
        elif user == self._user and hmac.compare_digest(password.encode("utf-8"), self._password):
            session = Session(user)
        else:
            return {"status": UNAUTHORIZED}, log
        token = "".join(secrets.choice(_TOKEN_LETTERS) for _ in range(26))
        with self._lock:
            self._sessions[token] = session
            while len(self._sessions) > MAX_SESSIONS:
                self._sessions.popitem(last=False)
        return {"token": token, "status": OK}, log + " " + session.describe()

    @_in_session
    def log_out(self, session, params):
        with self._lock:
            self._sessions.pop(params[0], None)
        return {"status": OK}, session.describe()

    @_in_session
    def no_operation(self, session, params):
        anonymous = session.user is None
        count = self.downloads_in_last_day()
        limit = self._limits[0 if anonymous else 1]
        return {"status": OK, "download_limits": {
            "client_ip": "127.0.0.1",
            "client_24h_download_count": count,
            "client_download_quota": max(limit - count, 0),
            "client_24h_download_limit": limit,
            "limit_check_by": "client_ip" if anonymous else "user_id",
            "user_id": "0" if anonymous else DEMO_USER_ID,
        }}, "%s count=%d" % (session.describe(), count)

    @_in_session
    def search_subtitles(self, session, params):
        queries = params[1] if len(params) > 1 else None
        if not isinstance(queries, list):
            return {"status": INVALID_PARAMETERS}, session.describe()
        found = subtitles.search(self.subtitles, queries)
        asked = " ".join("%s=%s" % (key, quoted(value))
                         for query in queries if isinstance(query, dict)
                         for key, value in query.items())
        # Nothing found is the boolean false, as the real service answers.
        answer = {"status": OK, "data": found or False}
        return answer, "%s [%s] %d results" % (session.describe(), asked, len(found))

    def count_download(self):
        with self._lock:
            self._downloads.append(time.monotonic())

    def downloads_in_last_day(self):
        with self._lock:
            while self._downloads and time.monotonic() - self._downloads[0] > DAY_SECONDS:
                self._downloads.popleft()
            return len(self._downloads)
