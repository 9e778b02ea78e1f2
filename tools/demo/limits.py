"""Download quotas, the request rate limit and the temporary download links.

Downloads are counted per account for a logged-in user and per address for
anonymous use, over the last 24 hours, and both faces of the service share
the counts: a subtitle fetched by the XML-RPC face's link and one fetched by
the REST face's POST /download are the same download to the quota.
"""

import collections
import datetime
import secrets
import threading
import time

DAY_SECONDS = 24 * 3600
LINK_SECONDS = 3 * 3600
MAX_COUNTED = 1_000_000  # downloads remembered over all accounts and addresses
MAX_LINKS = 100_000
MAX_CLIENTS = 10_000  # addresses the rate limiter remembers


def user(name):
    return ("user", name)


def address(ip):
    return ("ip", ip)


class Quota:
    """The figures of one account's or address's quota at one moment."""

    def __init__(self, limit, count, reset_seconds):
        self.limit = limit
        self.count = count
        self.remaining = max(limit - count, 0)
        self.reset_seconds = reset_seconds

    def reset_time(self):
        minutes = int(self.reset_seconds + 59) // 60
        return "%d hours and %d minutes" % (minutes // 60, minutes % 60)

    def reset_time_utc(self):
        moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(
            seconds=self.reset_seconds)
        return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)

    def renewal(self):
        return "Your quota will be renewed in %s (%s UTC) " % (
            self.reset_time(), self.reset_time_utc()[:19].replace("T", " "))


class DownloadBook:
    def __init__(self, anonymous_limit, user_limit):
        self._limits = {"ip": anonymous_limit, "user": user_limit}
        self._times = collections.defaultdict(collections.deque)
        self._total = 0
        self._lock = threading.Lock()

    def limit(self, who):
        return self._limits[who[0]]

    def _recent(self, who):
        """Drops the downloads older than a day; the caller holds the lock."""
        times = self._times[who]
        now = time.monotonic()
        while times and now - times[0] > DAY_SECONDS:
            times.popleft()
            self._total -= 1
        return times, now

    def _quota(self, who, times, now):
        # A full day from now when nothing is counted yet; else when the oldest leaves the window.
        reset = DAY_SECONDS - (now - times[0]) if times else DAY_SECONDS
        return Quota(self.limit(who), len(times), reset)

    def quota(self, who):
        with self._lock:
            return self._quota(who, *self._recent(who))

    def take(self, who):
        """Counts one download when the quota allows it: (counted, the quota after)."""
        with self._lock:
            times, now = self._recent(who)
            if len(times) >= self.limit(who):
                return False, self._quota(who, times, now)
            if self._total >= MAX_COUNTED:
                self._forget_oldest()
            times.append(now)
            self._total += 1
            return True, self._quota(who, times, now)

    def _forget_oldest(self):
        oldest = min((times for times in self._times.values() if times), key=lambda t: t[0])
        oldest.popleft()
        self._total -= 1


class RateLimiter:
    """At most `per_second` admitted requests in any one second, per key."""

    def __init__(self, per_second):
        self.per_second = per_second
        self._times = collections.OrderedDict()
        self._lock = threading.Lock()

    def admit(self, key):
        """(admitted, requests still allowed in this second). A refused request is not counted,
        so a client that waits the second it is told to wait gets through."""
        with self._lock:
            now = time.monotonic()
            times = self._times.pop(key, None) or collections.deque()
            self._times[key] = times
            while len(self._times) > MAX_CLIENTS:
                self._times.popitem(last=False)
            while times and now - times[0] >= 1.0:
                times.popleft()
            if len(times) >= self.per_second:
                return False, 0
            times.append(now)
            return True, self.per_second - len(times)


class WindowLimiter:
    """Several limits at once per key, each (count, seconds): at most count admitted in any
    span of that many seconds."""

    def __init__(self, rules, clock=time.monotonic):
        self._rules = rules
        self._longest = max(seconds for _, seconds in rules)
        self._clock = clock
        self._times = collections.OrderedDict()
        self._lock = threading.Lock()

    def admit(self, key):
        """0 when admitted (and counted), else the whole seconds to wait; a refusal is not
        counted."""
        with self._lock:
            now = self._clock()
            times = self._times.pop(key, None) or collections.deque()
            self._times[key] = times
            while len(self._times) > MAX_CLIENTS:
                self._times.popitem(last=False)
            while times and now - times[0] >= self._longest:
                times.popleft()
            wait = 0.0
            for count, seconds in self._rules:
                recent = [t for t in times if now - t < seconds]
                if len(recent) >= count:
                    wait = max(wait, recent[-count] + seconds - now)
            if wait > 0:
                return max(1, int(wait + 0.999))
            times.append(now)
            return 0


class LinkBook:
    """Temporary links to subtitle files, each good for three hours and any number of fetches."""

    def __init__(self):
        self._links = collections.OrderedDict()
        self._lock = threading.Lock()

    def issue(self, payload):
        key = secrets.token_hex(16)
        with self._lock:
            self._links[key] = (payload, time.monotonic() + LINK_SECONDS)
            while len(self._links) > MAX_LINKS:
                self._links.popitem(last=False)
        return key

    def get(self, key):
        """What a live link names, or None."""
        with self._lock:
            entry = self._links.get(key)
            if entry is None or time.monotonic() > entry[1]:
                self._links.pop(key, None)
                return None
            return entry[0]
