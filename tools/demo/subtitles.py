"""Subtitle records built from the catalogue, their files, and the search."""

import datetime
import gzip
import hashlib
import io
import re
import unicodedata
import zipfile

import catalogue
import samples

# The most results one call returns, whatever it asks for.
MAX_RESULTS = 500

_FORMATS = ("BluRay", "DVDRip", "WEBRip", "HDTV", "Colorized")


def _number(text, modulo):
    """A stable pseudo-random number for a piece of text."""
    return int.from_bytes(hashlib.sha256(text.encode()).digest()[:8], "big") % modulo


def sample_files():
    """(file name, bytes) of every sample movie file in the catalogue."""
    return [(release.sample[0], samples.sample_bytes(*release.sample))
            for title in catalogue.TITLES for release in title.releases if release.sample]


def _sample_of(name):
    return next(r.sample for t in catalogue.TITLES for r in t.releases
                if r.sample and r.sample[0] == name)


def _movie_identity(release):
    """The movie hash and byte size a release's subtitles were matched to."""
    sample = _sample_of(release.hash_of) if release.hash_of else release.sample
    if sample:
        name, size = sample
        return samples.movie_hash(samples.sample_bytes(name, size)), size
    size = 700_000_000 + _number("size " + release.name, 4_000_000_000)
    return "%016x" % _number("hash " + release.name, 1 << 64), size


def _timestamp(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3_600_000, ms // 60_000 % 60, ms // 1000 % 60, ms % 1000)


def _encoding(language, seed):
    """How a subtitle file is stored: some Central European ones in their old code page."""
    if language == "cze" or (language == "hun" and _number(seed + " encoding", 2) == 0):
        return "CP1250"
    return "UTF-8"


def _srt(title, language, seed, encoding, part=""):
    """A short subtitle file: a title card, then the language's lines, as text."""
    name = title.name
    try:
        name.encode(encoding)
    except UnicodeEncodeError:
        name = title.name_eng  # the code page cannot hold the original title
    lines = ["[%s (%d)%s]" % (name, title.year, part)] + catalogue.PHRASES[language]
    start = 2_000
    cues = []
    for number, line in enumerate(lines, 1):
        end = start + 1_500 + _number("%s %d len" % (seed, number), 2_500)
        cues.append("%d\r\n%s --> %s\r\n%s\r\n"
                    % (number, _timestamp(start), _timestamp(end), line))
        start = end + 240_000 + _number("%s %d gap" % (seed, number), 1_200_000)
    return "\r\n".join(cues), end // 1000


def download_link(base_url, file_id, kind, session_key=None):
    """The link of a subtitle file (kind "gz" or "zip"), naming the session it is counted for."""
    session = "sid-%s/" % session_key if session_key else ""
    return "%s/download/%s%s.%s" % (base_url, session, file_id, kind)


class Subtitle:
    """One subtitle: its answer members (without the per-query ones), its file as stored
    (content, in the encoding SubEncoding names) and as text, and the feature it belongs to."""

    def __init__(self, members, file_name, text, encoding, added, feature, rest_name):
        self.members = members
        self.file_name = file_name
        # The REST face's files[].file_name: no extension, or a part that only looks like one.
        self.rest_name = rest_name
        self.text = text
        self.content = text.encode(encoding)
        self.added = added
        self.feature = feature

    @property
    def file_id(self):
        return self.members["IDSubtitleFile"]

    def zip_bytes(self):
        out = io.BytesIO()
        stamp = self.added.timetuple()[:6]
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr(zipfile.ZipInfo(self.file_name, stamp), self.content,
                             zipfile.ZIP_DEFLATED)
            nfo = "%s\r\nLanguage: %s\r\nUploaded by: %s\r\n" % (
                self.members["MovieReleaseName"], self.members["LanguageName"],
                self.members["UserNickName"])
            archive.writestr(zipfile.ZipInfo("Quenmark demo.nfo", stamp), nfo.encode("utf-8"),
                             zipfile.ZIP_DEFLATED)
        return out.getvalue()

    def gz_bytes(self):
        return gzip.compress(self.content, mtime=0)


def build(base_url):
    """Every subtitle of the catalogue, with links under base_url."""
    subtitles = []
    number = 0  # subtitles so far; the files of one subtitle share its number
    for title_index, title in enumerate(catalogue.TITLES):
        for release_index, release in enumerate(title.releases):
            movie_hash, byte_size = _movie_identity(release)
            for pair in release.subs.split():
                language, _, downloads = pair.partition(":")
                downloads, _, parts = downloads.partition("x")
                n = number
                number += 1
                for cd in range(1, int(parts or "1") + 1):
                    subtitles.append(_subtitle(base_url, n, cd, int(parts or "1"), title,
                                               title_index, release, release_index, movie_hash,
                                               byte_size, language, downloads))
    return subtitles


# How uploaders name their files, as the REST face answers them: by the release, with a
# language tag, after the title, after the rip, or with a site's name.
_NAME_STYLES = 7


def _rest_name(release, title, language, seed, cd, cds):
    if cds > 1:
        return "%s.cd%d" % (release.name, cd)
    iso639, language_name = catalogue.LANGUAGES[language]
    style = _number(seed + " name", _NAME_STYLES)
    if style == 1:
        return "%s.%s" % (release.name, iso639)
    if style == 2:
        return "%s.%s" % (release.name, language)
    if style == 3:
        return "%s.Full - %s" % (title.name_eng, language_name)
    if style == 4:
        group = release.name.rsplit("-", 1)[1] if "-" in release.name else "rip"
        quality = next((q for q in ("1080p", "720p") if q in release.name), "dvd")
        return "%s-%s-%s.idx.mkv" % (group.lower()[:4], "".join(words(title.name_eng)), quality)
    if style == 5:
        return "%s.www.example.com" % release.name.lower()
    if style == 6:
        return "%s (%s-%d)" % (title.name_eng, iso639.upper(), title.year)
    return release.name


def _subtitle(base_url, n, cd, cds, title, title_index, release, release_index, movie_hash,
              byte_size, language, downloads):
    seed = "%s %s %d" % (release.name, language, n)
    iso639, language_name = catalogue.LANGUAGES[language]
    encoding = _encoding(language, seed)
    part = " CD %d/%d" % (cd, cds) if cds > 1 else ""
    text, last_second = _srt(title, language, seed + part, encoding, part)
    content = text.encode(encoding)
    suffix = "" if language == "eng" else "." + iso639
    file_name = "%s%s%s.srt" % (release.name, ".cd%d" % cd if cds > 1 else "", suffix)
    id_subtitle = 3_700_000 + n * 1_373
    id_file = 1_951_000_000 + n * 7_919 + cd - 1
    nicks = catalogue.NICKNAMES[language]
    nick = nicks[0] if _number(seed + " nick", 3) else nicks[-1]
    rank = ("trusted", "", "platinum member", "")[_number(seed + " rank", 4)]
    rated = _number(seed + " rated", 3) == 0
    added = datetime.datetime(2006, 1, 1) + datetime.timedelta(
        seconds=_number(seed + " added", 17 * 365 * 86400))
    words = re.split(r"[.\s]+", release.name)
    group = release.name.rsplit("-", 1)[1] if "-" in release.name else ""
    members = {
        "IDSubMovieFile": str(5_100_000 + title_index * 10 + release_index),
        "MovieHash": movie_hash,
        "MovieByteSize": str(byte_size),
        "MovieTimeMS": "0",
        "IDSubtitleFile": str(id_file),
        "SubFileName": file_name,
        "SubActualCD": str(cd),
        "SubSize": str(len(content)),
        "SubHash": hashlib.md5(content).hexdigest(),
        "SubLastTS": _timestamp(last_second * 1000)[:8],
        "SubTSGroup": "1",
        "InfoReleaseGroup": group,
        "InfoFormat": next((w for w in words if w in _FORMATS), ""),
        "InfoOther": "",
        "IDSubtitle": str(id_subtitle),
        "UserID": str(100_000 + _number("user " + nick, 900_000)),
        "SubLanguageID": language,
        "SubFormat": "srt",
        "SubSumCD": str(cds),
        "SubAuthorComment": "",
        "SubAddDate": added.strftime("%Y-%m-%d %H:%M:%S"),
        "SubBad": "0",
        "SubRating": "%.1f" % (6 + _number(seed + " rating", 5)) if rated else "0.0",
        "SubSumVotes": str(1 + _number(seed + " votes", 12)) if rated else "0",
        "SubDownloadsCnt": downloads,
        "MovieReleaseName": release.name,
        "MovieFPS": "23.976" if "BluRay" in words else "25.000",
        "IDMovie": str(20_000 + title_index * 37),
        "IDMovieImdb": "%07d" % title.imdb if title.imdb else "0",
        "MovieName": title.name,
        "MovieNameEng": title.name_eng,
        "MovieYear": str(title.year),
        "MovieImdbRating": title.rating,
        "SubFeatured": "0",
        "UserNickName": nick,
        "SubTranslator": "",
        "ISO639": iso639,
        "LanguageName": language_name,
        "SubComments": str(_number(seed + " comments", 9)),
        "SubHearingImpaired": "1" if _number(seed + " hi", 7) == 0 else "0",
        "UserRank": rank,
        "SeriesSeason": str(title.season),
        "SeriesEpisode": str(title.episode),
        "MovieKind": title.kind,
        "SubHD": "1" if "720p" in words or "1080p" in words else "0",
        "SeriesIMDBParent": "%07d" % title.parent if title.parent else "0",
        "SubEncoding": encoding,
        "SubAutoTranslation": "0",
        "SubForeignPartsOnly": "0",
        "SubFromTrusted": "1" if rank == "trusted" else "0",
        "QueryCached": 1,
        "SubTSGroupHash": hashlib.md5(release.name.encode()).hexdigest(),
        "SubDownloadLink": download_link(base_url, id_file, "gz"),
        "ZipDownloadLink": download_link(base_url, id_file, "zip"),
        "SubtitlesLink": "%s/subtitles/%d" % (base_url, id_subtitle),
    }
    return Subtitle(members, file_name, text, encoding, added, _feature(title, title_index),
                    _rest_name(release, title, language, seed, cd, cds))


def _feature(title, title_index):
    """What the REST face tells of the movie or episode a subtitle belongs to."""
    feature = {"feature_id": 20_000 + title_index * 37}
    if title.kind == "episode":
        feature.update(feature_type="Episode", year=title.year, title=title.episode_title,
                       movie_name="%s - S%02dE%02d  %s" % (title.series, title.season,
                                                           title.episode, title.episode_title),
                       imdb_id=title.imdb, tmdb_id=_tmdb_id(title.imdb),
                       season_number=title.season, episode_number=title.episode,
                       parent_imdb_id=title.parent, parent_title=title.series,
                       parent_tmdb_id=_tmdb_id(title.parent),
                       parent_feature_id=90_000 + title.parent % 10_000)
    else:
        feature.update(feature_type="Movie", year=title.year, title=title.name,
                       movie_name="%d - %s" % (title.year, title.name), imdb_id=title.imdb,
                       tmdb_id=_tmdb_id(title.imdb or title_index))
    return feature


def _tmdb_id(imdb):
    return 10_000 + _number("tmdb %d" % imdb, 900_000)


# --- search -------------------------------------------------------------------------------------

_SCORES = {"moviehash": 18.0, "imdbid": 10.0, "tag": 8.0, "fulltext": 3.0}


def words(text):
    """Lower-case words of a text, accents dropped, so "Über" finds "uber"."""
    plain = "".join(c for c in unicodedata.normalize("NFKD", text) if not unicodedata.combining(c))
    return re.findall(r"\w+", plain.casefold())


def _stem(name):
    name = name.casefold()
    return name.rsplit(".", 1)[0] if "." in name else name


def _whole_number(value):
    """A whole number given as a number or as text ("63350", "tt0063350"), or None."""
    if isinstance(value, bool):
        return None
    if isinstance(value, int):
        return value
    if isinstance(value, float):
        return int(value) if value.is_integer() else None
    text = str(value).strip().lower()
    if text.startswith("tt"):
        text = text[2:]
    match = re.fullmatch(r"\+?([0-9]{1,20})(\.0*)?", text)
    return int(match.group(1)) if match else None


def languages_wanted(text):
    """The set of wanted SubLanguageIDs, or None for every language."""
    codes = {code.strip().lower() for code in str(text).split(",")} - {""}
    return None if not codes or "all" in codes else codes


def _matcher(criteria):
    """How one query struct selects subtitles: (MatchedBy, predicate), or None."""
    movie_hash = str(criteria.get("moviehash", "")).strip().lower()
    if movie_hash:
        given = str(criteria.get("moviebytesize", "")).strip() != ""
        size = _whole_number(criteria.get("moviebytesize"))
        return "moviehash", lambda m: m["MovieHash"] == movie_hash and (
            not given or int(m["MovieByteSize"]) == size)
    if str(criteria.get("imdbid", "")).strip():
        imdb = _whole_number(criteria["imdbid"])
        return "imdbid", lambda m: bool(imdb) and imdb in (
            int(m["IDMovieImdb"]), int(m["SeriesIMDBParent"]))
    tag = _stem(str(criteria.get("tag", "")).strip())
    if tag:
        return "tag", lambda m: tag in (m["MovieReleaseName"].casefold(), _stem(m["SubFileName"]))
    wanted = set(words(str(criteria.get("query", ""))))
    if wanted:
        def by_words(m):
            have = set(words(" ".join((m["MovieName"], m["MovieNameEng"], m["MovieYear"],
                                       m["MovieReleaseName"]))))
            return wanted <= have
        return "fulltext", by_words
    return None


def _episode_filter(criteria):
    """Season and episode, when given, narrow the results to TV episodes."""
    wanted = []
    for key, member in (("season", "SeriesSeason"), ("episode", "SeriesEpisode")):
        text = str(criteria.get(key, "")).strip()
        if text:
            wanted.append((member, _whole_number(text)))
    return lambda m: all(m["MovieKind"] == "episode" and number is not None
                         and int(m[member]) == number for member, number in wanted)


def search(subtitles, queries):
    """The result structs for a list of query structs, in catalogue order per query."""
    results = []
    for number, criteria in enumerate(queries):
        if not isinstance(criteria, dict):
            continue
        matcher = _matcher(criteria)
        if matcher is None:
            continue
        matched_by, matches = matcher
        languages = languages_wanted(criteria.get("sublanguageid", ""))
        in_episode = _episode_filter(criteria)
        echo = {key: str(value) for key, value in criteria.items()
                if not isinstance(value, (dict, list))}
        for subtitle in subtitles:
            m = subtitle.members
            wanted = languages is None or m["SubLanguageID"] in languages
            if wanted and matches(m) and in_episode(m):
                result = {"MatchedBy": matched_by}
                result.update(m)
                result.update(QueryNumber=str(number), QueryParameters=echo,
                              Score=_SCORES[matched_by])
                results.append(result)
                if len(results) == MAX_RESULTS:
                    return results
    return results
