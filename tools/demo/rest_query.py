"""The REST face's subtitle search: canonical queries, the search itself, the JSON items."""

import re
import urllib.parse

import subtitles

PER_PAGE = 50

# Parameters whose value equals the default are left out of a canonical query.
DEFAULTS = {"page": "1", "moviehash_match": "include", "type": "all",
            "hearing_impaired": "include", "foreign_parts_only": "include",
            "trusted_sources": "include", "machine_translated": "exclude",
            "ai_translated": "include"}
CHOICES = {"moviehash_match": {"include", "only"}, "type": {"movie", "episode", "all"},
           "hearing_impaired": {"include", "exclude", "only"},
           "foreign_parts_only": {"include", "exclude", "only"},
           "trusted_sources": {"include", "only"}, "machine_translated": {"include", "exclude"},
           "ai_translated": {"include", "exclude"}, "order_direction": {"asc", "desc"},
           "order_by": {"language", "download_count", "new_download_count", "hearing_impaired",
                        "hd", "fps", "votes", "points", "ratings", "from_trusted",
                        "foreign_parts_only", "ai_translated", "machine_translated",
                        "upload_date", "release", "comments"}}
NUMBERS = {"id", "imdb_id", "tmdb_id", "parent_feature_id", "parent_imdb_id", "parent_tmdb_id",
           "season_number", "episode_number", "year", "page", "uploader_id"}
TEXTS = {"query", "languages", "moviehash"}
KNOWN = set(DEFAULTS) | set(CHOICES) | NUMBERS | TEXTS
MAX_PAGE = 1_000_000

# The REST codes of the catalogue's languages, where they differ from ISO639; the service
# answers regional codes in mixed case.
_REGIONAL = {"pb": "pt-BR", "pt": "pt-PT", "zh": "zh-CN"}

# The service's live language list, as /infos/languages answers it.
LIVE_LANGUAGES = [
    ("ab", "Abkhazian"), ("af", "Afrikaans"), ("sq", "Albanian"), ("am", "Amharic"),
    ("ar", "Arabic"), ("an", "Aragonese"), ("hy", "Armenian"), ("as", "Assamese"),
    ("at", "Asturian"), ("az-az", "Azerbaijani"), ("eu", "Basque"), ("be", "Belarusian"),
    ("bn", "Bengali"), ("bs", "Bosnian"), ("br", "Breton"), ("bg", "Bulgarian"),
    ("my", "Burmese"), ("ca", "Catalan"), ("ze", "Chinese bilingual"),
    ("zh-ca", "Chinese (Cantonese)"), ("zh-cn", "Chinese (simplified)"),
    ("zh-tw", "Chinese (traditional)"), ("hr", "Croatian"), ("cs", "Czech"), ("da", "Danish"),
    ("pr", "Dari"), ("nl", "Dutch"), ("en", "English"), ("eo", "Esperanto"), ("et", "Estonian"),
    ("ex", "Extremaduran"), ("fi", "Finnish"), ("fr", "French"), ("gd", "Gaelic"),
    ("gl", "Galician"), ("ka", "Georgian"), ("de", "German"), ("el", "Greek"), ("he", "Hebrew"),
    ("hi", "Hindi"), ("hu", "Hungarian"), ("is", "Icelandic"), ("ig", "Igbo"),
    ("id", "Indonesian"), ("ia", "Interlingua"), ("ga", "Irish"), ("it", "Italian"),
    ("ja", "Japanese"), ("kn", "Kannada"), ("kk", "Kazakh"), ("km", "Khmer"), ("ko", "Korean"),
    ("ku", "Kurdish"), ("lv", "Latvian"), ("lt", "Lithuanian"), ("lb", "Luxembourgish"),
    ("mk", "Macedonian"), ("ms", "Malay"), ("ml", "Malayalam"), ("ma", "Manipuri"),
    ("mr", "Marathi"), ("mn", "Mongolian"), ("me", "Montenegrin"), ("nv", "Navajo"),
    ("ne", "Nepali"), ("se", "Northern Sami"), ("no", "Norwegian"), ("oc", "Occitan"),
    ("or", "Odia"), ("fa", "Persian"), ("pl", "Polish"), ("pt-pt", "Portuguese"),
    ("pt-br", "Portuguese (BR)"), ("pm", "Portuguese (MZ)"), ("ps", "Pushto"),
    ("ro", "Romanian"), ("ru", "Russian"), ("sx", "Santali"), ("sr", "Serbian"),
    ("sd", "Sindhi"), ("si", "Sinhalese"), ("sk", "Slovak"), ("sl", "Slovenian"),
    ("so", "Somali"), ("az-zb", "South Azerbaijani"), ("es", "Spanish"),
    ("sp", "Spanish (EU)"), ("ea", "Spanish (LA)"), ("sw", "Swahili"), ("sv", "Swedish"),
    ("sy", "Syriac"), ("tl", "Tagalog"), ("ta", "Tamil"), ("tt", "Tatar"), ("te", "Telugu"),
    ("tm-td", "Tetum"), ("th", "Thai"), ("tp", "Toki Pona"), ("tr", "Turkish"),
    ("tk", "Turkmen"), ("uk", "Ukrainian"), ("ur", "Urdu"), ("uz", "Uzbek"),
    ("vi", "Vietnamese"), ("cy", "Welsh"),
]
_UPLOADER_RANKS = {"trusted": "Trusted member", "platinum member": "Platinum Member",
                   "": "Sub leecher"}


class BadQuery(Exception):
    """A parameter the service refuses. With a reason, the answer has no body and the reason
    goes in X-Reason, as the service answers a malformed hash."""

    def __init__(self, text, reason=None):
        super().__init__(text)
        self.reason = reason


BAD_HASH_REASON = "Request parameters does not make sense, moviehash is wrong"


def language_code(iso639):
    return _REGIONAL.get(iso639, iso639)


def languages():
    """The service's language list: (code, name) pairs."""
    return list(LIVE_LANGUAGES)


def _canonical_value(key, value):
    value = value.lower()
    if key == "languages":
        return ",".join(sorted({code.strip() for code in value.split(",")} - {""}))
    if key in NUMBERS:
        if key.endswith("imdb_id") and value.startswith("tt"):
            value = value[2:]
        stripped = value.lstrip("0")
        return stripped or ("0" if value else "")
    return value


def canonical(raw_query):
    """(the canonical parameters as sorted (key, value) pairs, whether raw_query was already
    that form). Raises BadQuery for a parameter given twice."""
    given = []
    canonical_form = True
    for piece in raw_query.split("&") if raw_query else []:
        key, _, raw_value = piece.partition("=")
        if "%20" in raw_value.lower():
            canonical_form = False  # spaces travel as "+"
        given.append((urllib.parse.unquote_plus(key), urllib.parse.unquote_plus(raw_value)))
    keys = [key for key, _ in given]
    if len(set(keys)) != len(keys):
        raise BadQuery("a parameter is given twice")
    pairs = sorted((key, _canonical_value(key, value)) for key, value in given)
    pairs = [(key, value) for key, value in pairs if value and DEFAULTS.get(key) != value]
    return pairs, canonical_form and pairs == given


def encode(pairs):
    return "&".join("%s=%s" % (urllib.parse.quote_plus(key), urllib.parse.quote_plus(value, ","))
                    for key, value in pairs)


def _check(params):
    """Refuses what the service refuses, once the query is canonical."""
    for key, value in params.items():
        if key not in KNOWN:
            raise BadQuery("unknown parameter %s" % key)
        if key in NUMBERS and not re.fullmatch(r"[0-9]{1,12}", value):
            raise BadQuery("%s must be a whole number" % key)
        if key in CHOICES and value not in CHOICES[key]:
            raise BadQuery("%s must be one of %s" % (key, ", ".join(sorted(CHOICES[key]))))
    if "moviehash" in params and not re.fullmatch(r"[a-f0-9]{16}", params["moviehash"]):
        raise BadQuery("", BAD_HASH_REASON)
    if not 1 <= int(params.get("page", "1")) <= MAX_PAGE:
        raise BadQuery("page is out of range")


def _flags(m):
    return {"hearing_impaired": m["SubHearingImpaired"] == "1",
            "foreign_parts_only": m["SubForeignPartsOnly"] == "1",
            "trusted_sources": m["SubFromTrusted"] == "1",
            "machine_translated": m["SubAutoTranslation"] == "1",
            "ai_translated": False}


def _selectors(params):
    """Predicates on a subtitle that every result must pass, or None when nothing names
    what to look for."""
    chosen = []
    if "imdb_id" in params:
        imdb = int(params["imdb_id"])
        # A movie's or an episode's own id; a show's id finds nothing here, only as
        # parent_imdb_id.
        chosen.append(lambda s: s.feature["imdb_id"] == imdb)
    if "parent_imdb_id" in params:
        parent = int(params["parent_imdb_id"])
        chosen.append(lambda s: s.feature.get("parent_imdb_id") == parent)
    if "id" in params:
        chosen.append(lambda s: s.feature["feature_id"] == int(params["id"]))
    if "parent_feature_id" in params:
        chosen.append(lambda s: s.feature.get("parent_feature_id") == int(
            params["parent_feature_id"]))
    if "uploader_id" in params:
        chosen.append(lambda s: s.members["UserID"] == params["uploader_id"])
    for key in ("tmdb_id", "parent_tmdb_id"):
        if key in params:
            chosen.append(lambda s, key=key: s.feature.get(key) == int(params[key]))
    if "query" in params:
        wanted = set(subtitles.words(params["query"]))
        chosen.append(lambda s: wanted <= set(subtitles.words(" ".join(
            (s.members[k] for k in ("MovieName", "MovieNameEng", "MovieYear",
                                    "MovieReleaseName"))))))
    return chosen or None


def _filters(params):
    wanted = []
    if "languages" in params:
        codes = set(params["languages"].split(","))
        wanted.append(lambda s: language_code(s.members["ISO639"]).lower() in codes)
    for key, member in (("season_number", "SeriesSeason"), ("episode_number", "SeriesEpisode")):
        if key in params:
            number = int(params[key])
            wanted.append(lambda s, member=member, number=number:
                          s.members["MovieKind"] == "episode" and int(s.members[member]) == number)
    if "type" in params:
        wanted.append(lambda s: s.members["MovieKind"] == params["type"])
    if "year" in params:
        wanted.append(lambda s: s.members["MovieYear"] == params["year"])
    for key in ("hearing_impaired", "foreign_parts_only", "trusted_sources"):
        if key in params:
            only = params[key] == "only"
            wanted.append(lambda s, key=key, only=only: _flags(s.members)[key] == only)
    for key in ("machine_translated", "ai_translated"):
        if params.get(key, DEFAULTS[key]) == "exclude":
            wanted.append(lambda s, key=key: not _flags(s.members)[key])
    return wanted


def search(catalogue_subtitles, params):
    """(the subtitles found in answer order, each a list of its files; the hash matches'
    file ids). Raises BadQuery."""
    _check(params)
    movie_hash = params.get("moviehash")
    matched = {s.file_id for s in catalogue_subtitles
               if movie_hash and s.members["MovieHash"] == movie_hash}
    selectors = _selectors(params)
    if selectors is None and not movie_hash:
        return [], matched
    filters = _filters(params)
    found = []
    for s in catalogue_subtitles:
        hit = s.file_id in matched
        if params.get("moviehash_match") == "only" and not hit:
            continue
        # A hash match is found by the hash alone; the other criteria add their own results.
        if not hit and (selectors is None or not all(select(s) for select in selectors)):
            continue
        if all(keep(s) for keep in filters):
            found.append(s)
    found.sort(key=lambda s: s.file_id not in matched)  # hash matches first, else catalogue order
    # The files of a subtitle make one item.
    grouped = {}
    for s in found:
        grouped.setdefault(s.members["IDSubtitle"], []).append(s)
    found = list(grouped.values())
    order = params.get("order_by")
    if order:
        found.sort(key=lambda files: _order_key(_points(files[0]) if order == "points"
                                                else item_attributes(files, None)[order]),
                   reverse=params.get("order_direction", "desc") == "desc")
    return found, matched


def _points(s):
    return int(float(s.members["SubRating"]) * int(s.members["SubSumVotes"]))


def _order_key(value):
    return (0, "") if value is None else (1, value)


def page(found, number):
    """The slice of results on a 1-based page, with the paging figures."""
    total = len(found)
    return found[(number - 1) * PER_PAGE:number * PER_PAGE], {
        "total_pages": (total + PER_PAGE - 1) // PER_PAGE, "total_count": total,
        "per_page": PER_PAGE, "page": number}


def _slug(text):
    return "-".join(subtitles.words(text))


def _related_links(s, base_url):
    feature = s.feature
    if "parent_title" in feature:
        return [{"label": "All subtitles for Tv Show %s" % feature["parent_title"],
                 "url": "%s/features/%d" % (base_url, feature["parent_feature_id"]),
                 "img_url": "%s/features/%d.jpg" % (base_url, feature["feature_id"])},
                {"label": "All subtitles for Episode %s" % feature["title"].lower(),
                 "url": "%s/features/%d" % (base_url, feature["feature_id"])}]
    return [{"label": "All subtitles for %s" % feature["title"].lower(),
             "url": "%s/features/%d" % (base_url, feature["feature_id"]),
             "img_url": "%s/features/%d.jpg" % (base_url, feature["feature_id"])}]


def item_attributes(files, matched):
    """The attributes of one search item (a subtitle's files); `matched` is the set of hash
    matches, or None when the search sent no hash."""
    s = files[0]
    m = s.members
    rated = float(m["SubRating"])
    votes = int(m["SubSumVotes"])
    downloads = int(m["SubDownloadsCnt"])
    attributes = {
        "subtitle_id": m["IDSubtitle"],
        "language": language_code(m["ISO639"]),
        "download_count": downloads,
        "new_download_count": downloads // 25,
        "hearing_impaired": m["SubHearingImpaired"] == "1",
        "hd": m["SubHD"] == "1",
        "fps": float(m["MovieFPS"]),
        "votes": votes,
        "ratings": rated,
        "from_trusted": m["SubFromTrusted"] == "1",
        "foreign_parts_only": m["SubForeignPartsOnly"] == "1",
        "upload_date": m["SubAddDate"].replace(" ", "T") + "Z",
        "file_hashes": [m["MovieHash"]] if s.feature["imdb_id"] else [],
        "ai_translated": False,
        "nb_cd": len(files),
        "slug": _slug(m["MovieReleaseName"]),
        "machine_translated": m["SubAutoTranslation"] == "1",
        "release": m["MovieReleaseName"],
        "comments": m["SubAuthorComment"],
        "legacy_subtitle_id": int(m["IDSubtitle"]),
        "legacy_uploader_id": int(m["UserID"]),
        "uploader": {"uploader_id": int(m["UserID"]), "name": m["UserNickName"],
                     "rank": _UPLOADER_RANKS.get(m["UserRank"], m["UserRank"])},
        "feature_details": dict(s.feature),
        # Every file of a subtitle shares its page.
        "url": m["SubtitlesLink"],
        "related_links": _related_links(s, m["SubtitlesLink"].rsplit("/subtitles/", 1)[0]),
        "files": [{"file_id": int(f.file_id), "cd_number": int(f.members["SubActualCD"]),
                   "file_name": f.rest_name} for f in files],
    }
    if matched is not None:
        attributes["moviehash_match"] = s.file_id in matched
    return attributes


def item(files, matched):
    return {"id": files[0].members["IDSubtitle"], "type": "subtitle",
            "attributes": item_attributes(files, matched)}
