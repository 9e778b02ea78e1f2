"""The REST face of the demo service: JSON under /api/v1, as the service's REST API answers.

Every request needs the demo's API key in `Api-Key` and a `User-Agent` of the program's own;
searches must come in canonical form (else a 301 to it); at most five requests a second per
address, and log-ins at one a second, ten a minute and thirty an hour, else 429 with
Retry-After. Every answer carries the rate headers.
"""

import base64
import collections
import hashlib
import hmac
import json
import re
import secrets
import threading
import time
import urllib.parse

import formats
import limits
import rest_query
import service

PREFIX = "/api/v1"
MAX_BODY_BYTES = 64 * 1024
TOKEN_SECONDS = 24 * 3600
RATE_PER_SECOND = 5
LOGIN_LIMITS = ((1, 1), (10, 60), (30, 3600))  # (log-ins, seconds)
JSON_TYPE = "application/json; charset=utf-8"
# Agents an HTTP library sends by itself: the service wants the program's own name.
_LIBRARY_AGENTS = re.compile(r"(curl|libcurl|python-urllib|python-requests|wget|go-http-client|"
                             r"okhttp|java)[/ ]", re.IGNORECASE)


class Reply:
    def __init__(self, status, body=b"", content_type=JSON_TYPE, headers=()):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = list(headers)


def _json(status, value, headers=()):
    return Reply(status, json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode(),
                 headers=headers)


def _error(status, message):
    return _json(status, {"message": message, "status": status})


def _base64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


class _Account:
    def __init__(self, name, expires):
        self.name = name
        self.expires = expires


class RestFace:
    def __init__(self, demo, api_key, user_id=service.DEMO_USER_ID):
        self.demo = demo
        self._api_key = api_key.encode("utf-8")
        self._user_id = int(user_id)
        self._secret = secrets.token_bytes(32)
        self._tokens = collections.OrderedDict()
        self._lock = threading.Lock()
        self._rate = limits.RateLimiter(RATE_PER_SECOND)
        self._login_rate = limits.WindowLimiter(LOGIN_LIMITS)
        self.links = limits.LinkBook()
        self._routes = {("POST", "/login"): self._login, ("DELETE", "/logout"): self._logout,
                        ("GET", "/infos/user"): self._user_info,
                        ("GET", "/infos/languages"): self._languages,
                        ("GET", "/infos/formats"): self._formats,
                        ("GET", "/subtitles"): self._subtitles,
                        ("POST", "/download"): self._download}
        self._paths = {path for _, path in self._routes}

    def handle(self, method, target, headers, body, peer):
        """The reply to one request under PREFIX, and a line for the log."""
        path, _, query = target[len(PREFIX):].partition("?")
        admitted, remaining = self._rate.admit(peer)
        wait = 1
        if admitted and (method, path) == ("POST", "/login"):
            wait = self._login_rate.admit(peer)
            admitted = wait == 0
        rate_headers = [("RateLimit-Limit", str(RATE_PER_SECOND)),
                        ("RateLimit-Remaining", str(remaining)), ("RateLimit-Reset", "1"),
                        ("X-RateLimit-Limit-Second", str(RATE_PER_SECOND)),
                        ("X-RateLimit-Remaining-Second", str(remaining))]
        if not admitted:
            reply = _json(429, {"message": "API rate limit exceeded"},
                          [("Retry-After", str(wait))])
            note = "rate limit" if wait == 1 else "log-in limit, retry in %d s" % wait
        else:
            reply, note = self._checked(method, path, query, headers, body, peer)
        reply.headers += rate_headers
        shown = path if path in self._paths else service.quoted(path)
        return reply, "%s %s %s -> %d" % (method, shown, note, reply.status)

    def _checked(self, method, path, query, headers, body, peer):
        key = headers.get("Api-Key", "").encode("utf-8", "replace")
        if not hmac.compare_digest(key, self._api_key):
            # The gateway's refusal, in its words.
            return _json(403, {"message": "You cannot consume this service"}), "(refused key)"
        agent = headers.get("User-Agent", "").strip()
        if not agent or _LIBRARY_AGENTS.match(agent):
            return _error(400, "Send a User-Agent naming your program, "
                               "as \"AppName vX.Y.Z\""), "useragent=%s" % service.quoted(agent)
        route = self._routes.get((method, path))
        if route is None:
            known = path in self._paths
            return _error(405 if known else 404,
                          "Method not allowed" if known else "Not found"), ""
        account = None
        authorization = headers.get("Authorization", "")
        # A stale token sent along with a log-in does not stop the log-in.
        if authorization and path != "/login":
            account = self._account(authorization)
            if account is None:
                return _error(401, "invalid token"), "(expired or unknown token)"
        if method == "POST":
            if headers.get("Content-Type", "").split(";")[0].strip().lower() != "application/json":
                return _error(400, "Content-Type must be application/json"), ""
            try:
                body = json.loads(body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                return _error(400, "The body is not JSON"), ""
            if not isinstance(body, dict):
                return _error(400, "The body must be a JSON object"), ""
        return route(account=account, query=query, body=body, peer=peer)

    # --- sessions -------------------------------------------------------------------------------

    def _token(self, name, now):
        header = _base64url(b'{"alg":"HS256","typ":"JWT"}')
        payload = _base64url(json.dumps({
            "iss": "quenmark-demo", "sub": str(self._user_id), "name": name,
            "iat": int(now), "exp": int(now) + TOKEN_SECONDS,
            "jti": secrets.token_hex(8)}).encode())
        signed = "%s.%s" % (header, payload)
        signature = hmac.new(self._secret, signed.encode(), hashlib.sha256).digest()
        return "%s.%s" % (signed, _base64url(signature))

    def _account(self, authorization):
        """The account a live bearer token names, or None."""
        scheme, _, token = authorization.partition(" ")
        if scheme.lower() != "bearer":
            return None
        with self._lock:
            account = self._tokens.get(token.strip())
            if account is not None and time.time() > account.expires:
                del self._tokens[token.strip()]
                account = None
        return account

    def _login(self, body, peer, **_):
        user, password = body.get("username"), body.get("password")
        if not isinstance(user, str) or not isinstance(password, str) or not user or not password:
            return _error(400, "username and password are required"), "(missing credentials)"
        log = "user=%s" % service.quoted(user)
        if "@" in user:
            return _error(400, "Log in with your username, not an e-mail address"), log
        if not self.demo.check_user(user, password):
            return _error(401, "Error, invalid username/password"), log
        now = time.time()
        token = self._token(user, now)
        with self._lock:
            self._tokens[token] = _Account(user, now + TOKEN_SECONDS)
            while len(self._tokens) > service.MAX_SESSIONS:
                self._tokens.popitem(last=False)
        return _json(200, {"user": self._user_fields(), "base_url": "127.0.0.1",
                           "token": token, "status": 200}), log

    def _user_fields(self):
        return {"allowed_translations": 1,
                "allowed_downloads": self.demo.downloads.limit(limits.user("")),
                "level": "Sub leecher", "user_id": self._user_id, "ext_installed": False,
                "vip": False}

    def _logout(self, account, **_):
        if account is None:
            return _error(401, "You must be logged in"), "(no token)"
        with self._lock:
            for token, known in list(self._tokens.items()):
                if known is account:
                    del self._tokens[token]
        return _json(200, {"message": "token successfully destroyed", "status": 200}), \
            "user=%s" % service.quoted(account.name)

    def _user_info(self, account, **_):
        if account is None:
            return _error(401, "You must be logged in"), "(no token)"
        quota = self.demo.downloads.quota(limits.user(account.name))
        data = dict(self._user_fields(), downloads_count=quota.count,
                    remaining_downloads=quota.remaining, username=account.name)
        reply = _json(200, {"data": data}, [("Cache-Control", "private, no-store")])
        return reply, "user=%s count=%d" % (service.quoted(account.name), quota.count)

    def _languages(self, **_):
        return _json(200, {"data": [{"language_code": code, "language_name": name}
                                    for code, name in rest_query.languages()]}), ""

    def _formats(self, **_):
        return _json(200, {"data": {"output_formats": list(formats.OUTPUT_FORMATS)}}), ""

    # --- search and download --------------------------------------------------------------------

    def _subtitles(self, query, **_):
        try:
            pairs, is_canonical = rest_query.canonical(query)
            if not is_canonical:
                location = PREFIX + "/subtitles" + ("?" + rest_query.encode(pairs) if pairs else "")
                return Reply(301, b"", "text/plain", [
                    ("Location", location), ("Cache-Control", "public, max-age=86400")]), \
                    "%s (not canonical)" % service.quoted(query)
            params = dict(pairs)
            found, matched = rest_query.search(self.demo.subtitles, params)
        except rest_query.BadQuery as error:
            if error.reason:
                return Reply(400, b"", "text/plain", [("X-Reason", error.reason)]), \
                    "%s %s" % (service.quoted(query), error.reason)
            text = str(error)
            return _json(400, {"errors": [text], "status": 400}), \
                "%s %s" % (service.quoted(query), text)
        number = int(params.get("page", "1"))
        shown, figures = rest_query.page(found, number)
        hashed = matched if "moviehash" in params else None
        figures["data"] = [rest_query.item(files, hashed) for files in shown]
        reply = _json(200, figures, [("Cache-Control", "public, max-age=86400")])
        return reply, "[%s] %d results, page %d" % (rest_query.encode(pairs), len(found), number)

    def _download(self, account, body, peer, **_):
        file_id = body.get("file_id")
        if isinstance(file_id, bool) or not isinstance(file_id, int):
            return _error(400, "file_id must be a whole number"), ""
        try:
            options = formats.Options.from_request(body)
        except formats.BadOptions as error:
            return _error(400, str(error)), "file=%d" % file_id
        name = body.get("file_name")
        if name is not None and (not isinstance(name, str) or len(name) > 1000):
            return _error(400, "file_name must be a text"), "file=%d" % file_id
        subtitle = self.demo.by_file_id.get(str(file_id))
        if subtitle is None:
            return _error(404, "There is no file %d" % file_id), "file=%d" % file_id
        who = limits.address(peer) if account is None else limits.user(account.name)
        taken, quota = self.demo.downloads.take(who)
        log = "file=%d %s %s count=%d" % (file_id, options.sub_format, "anonymous"
                                          if account is None else
                                          "user=" + service.quoted(account.name), quota.count)
        now = int(time.time())
        figures = {"requests": quota.count, "remaining": quota.remaining,
                   "message": "%sts=%d " % (quota.renewal(), now),
                   "reset_time": quota.reset_time(), "reset_time_utc": quota.reset_time_utc()}
        if not taken:
            figures["message"] = "You have downloaded your allowed %d subtitles for 24h.%s" % (
                quota.limit, quota.renewal())
            return _json(406, figures), log
        # The name asked for (else the file's own), with the extension of the format made.
        name = "%s.%s" % (name or subtitle.rest_name, options.extension())
        key = self.links.issue((subtitle.file_id, options))
        uid = self._user_id if account is not None else 0
        answer = {"link": "%s/download/%s/subfile/%s" % (self.demo.base_url, key,
                                                         urllib.parse.quote(name)),
                  "file_name": name}
        answer.update(figures)
        answer.update(uk="count_uid_%d" % uid if uid else "count_ip_%s" % peer, uid=uid, ts=now)
        return _json(200, answer), log
