"""The service's methods: sessions, download limits and the subtitle search."""

import collections
import hmac
import json
import secrets
import string
import threading

import limits
import subtitles

OK = "200 OK"
UNAUTHORIZED = "401 Unauthorized"
NO_SESSION = "406 No session"
INVALID_PARAMETERS = "408 Invalid parameters"
EMPTY_USER_AGENT = "411 Empty or invalid useragent"

DEMO_USER_ID = "3217795"
MAX_SESSIONS = 10_000
_TOKEN_LETTERS = string.ascii_lowercase + string.digits


def quoted(value, limit=120):
    """A value for the log: quoted, control characters escaped, long ones cut."""
    text = json.dumps(str(value), ensure_ascii=False)
    return text if len(text) <= limit else text[:limit] + '..."'


def _random_word():
    return "".join(secrets.choice(_TOKEN_LETTERS) for _ in range(26))


class Session:
    def __init__(self, user, ip):
        self.user = user  # None for an anonymous session
        # Downloads count for the account, or for the address of an anonymous session.
        self.who = limits.address(ip) if user is None else limits.user(user)
        # Names the session in its download links without giving away its token.
        self.download_key = _random_word()

    def describe(self):
        return "session=" + ("anonymous" if self.user is None else "user:" + quoted(self.user))


def _in_session(method):
    """Runs a method for the session its first parameter names, else answers "406 No session"."""
    def call(self, params, peer):
        with self._lock:
            token = params[0] if params and isinstance(params[0], str) else None
            session = self._sessions.get(token)
        if session is None:
            return {"status": NO_SESSION}, "session=none"
        return method(self, session, params, peer)
    return call


class DemoService:
    def __init__(self, base_url, user, password, anonymous_limit, user_limit):
        self.base_url = base_url
        self.subtitles = subtitles.build(base_url)
        self.by_file_id = {s.file_id: s for s in self.subtitles}
        self.by_subtitle_id = {}
        for s in self.subtitles:  # the files of a subtitle share its page: the first one's
            self.by_subtitle_id.setdefault(s.members["IDSubtitle"], s)
        self._user = user
        self._password = password.encode("utf-8")
        self.downloads = limits.DownloadBook(anonymous_limit, user_limit)
        self._sessions = collections.OrderedDict()
        self._by_download_key = {}
        self._lock = threading.Lock()
        self.methods = {"LogIn": self.log_in, "LogOut": self.log_out,
                        "NoOperation": self.no_operation, "SearchSubtitles": self.search_subtitles}

    def check_user(self, user, password):
        """True for the demo user's name and password."""
        return user == self._user and hmac.compare_digest(password.encode("utf-8"),
                                                          self._password)

    # Each method takes the call's parameters and the caller's address and returns
    # (answer struct, log text).

    def log_in(self, params, peer):
        if len(params) < 4:
            return {"status": INVALID_PARAMETERS}, "(missing parameters)"
        user, password, language, agent = (str(p) for p in params[:4])
        log = "user=%s language=%s useragent=%s" % (quoted(user), quoted(language), quoted(agent))
        if not agent.strip():
            return {"status": EMPTY_USER_AGENT}, log
        if user == "" and password == "":
            session = Session(None, peer)
        elif self.check_user(user, password):
            session = Session(user, peer)
        else:
            return {"status": UNAUTHORIZED}, log
        token = _random_word()
        with self._lock:
            self._sessions[token] = session
            self._by_download_key[session.download_key] = session
            while len(self._sessions) > MAX_SESSIONS:
                self._forget(self._sessions.popitem(last=False)[1])
        return {"token": token, "status": OK}, log + " " + session.describe()

    def _forget(self, session):
        """Drops a session's download key; the caller holds the lock."""
        self._by_download_key.pop(session.download_key, None)

    @_in_session
    def log_out(self, session, params, peer):
        with self._lock:
            self._sessions.pop(params[0], None)
            self._forget(session)
        return {"status": OK}, session.describe()

    @_in_session
    def no_operation(self, session, params, peer):
        anonymous = session.user is None
        quota = self.downloads.quota(session.who)
        count = quota.count
        return {"status": OK, "download_limits": {
            "client_ip": peer,
            "client_24h_download_count": count,
            "client_download_quota": quota.remaining,
            "client_24h_download_limit": quota.limit,
            "limit_check_by": "client_ip" if anonymous else "user_id",
            "user_id": "0" if anonymous else DEMO_USER_ID,
        }}, "%s count=%d" % (session.describe(), count)

    @_in_session
    def search_subtitles(self, session, params, peer):
        queries = params[1] if len(params) > 1 else None
        if not isinstance(queries, list):
            return {"status": INVALID_PARAMETERS}, session.describe()
        found = subtitles.search(self.subtitles, queries)
        for result in found:
            # The links name the session, so a download counts for its account.
            for member, kind in (("SubDownloadLink", "gz"), ("ZipDownloadLink", "zip")):
                result[member] = subtitles.download_link(self.base_url, result["IDSubtitleFile"],
                                                         kind, session.download_key)
        asked = " ".join("%s=%s" % (key, quoted(value))
                         for query in queries if isinstance(query, dict)
                         for key, value in query.items())
        # Nothing found is the boolean false, as the real service answers.
        answer = {"status": OK, "data": found or False}
        return answer, "%s [%s] %d results" % (session.describe(), asked, len(found))

    def downloader(self, download_key, peer):
        """Whom a link's download counts for: the session it names, else the address."""
        with self._lock:
            session = self._by_download_key.get(download_key) if download_key else None
        return session.who if session is not None else limits.address(peer)
