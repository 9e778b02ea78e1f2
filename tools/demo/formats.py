"""The subtitle formats POST /download converts to, and the timing options it takes."""

import re
from xml.sax.saxutils import escape

# As /infos/formats lists them; the file's extension where it differs from the name.
OUTPUT_FORMATS = ("srt", "sub", "mpl", "webvtt", "dfxp", "txt")
_EXTENSIONS = {"webvtt": "vtt"}
_MAX_SHIFT_SECONDS = 24 * 3600

_CUE = re.compile(r"(\d+):(\d\d):(\d\d),(\d{3}) --> (\d+):(\d\d):(\d\d),(\d{3})\r?\n(.*?)"
                  r"(?:\r?\n\r?\n|\r?\n?\Z)", re.S)


class BadOptions(Exception):
    pass


def _number(body, key, low, high):
    value = body.get(key)
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not low <= value <= high:
        raise BadOptions("%s must be a number from %g to %g" % (key, low, high))
    return float(value)


class Options:
    def __init__(self, sub_format="srt", in_fps=None, out_fps=None, timeshift=0.0):
        self.sub_format = sub_format
        self.in_fps = in_fps
        self.out_fps = out_fps
        self.timeshift = timeshift

    @classmethod
    def from_request(cls, body):
        sub_format = body.get("sub_format")
        if sub_format is None:
            sub_format = "srt"
        if sub_format not in OUTPUT_FORMATS:
            raise BadOptions("sub_format must be one of %s" % ", ".join(OUTPUT_FORMATS))
        in_fps = _number(body, "in_fps", 1, 1000)
        out_fps = _number(body, "out_fps", 1, 1000)
        if (in_fps is None) != (out_fps is None):
            raise BadOptions("in_fps and out_fps go together")
        shift = _number(body, "timeshift", -_MAX_SHIFT_SECONDS, _MAX_SHIFT_SECONDS) or 0.0
        return cls(sub_format, in_fps, out_fps, shift)

    def extension(self):
        return _EXTENSIONS.get(self.sub_format, self.sub_format)

    def convert(self, srt_text, fps):
        """The file in this format, from the stored SubRip text; fps: the movie's, for sub."""
        cues = []
        for match in _CUE.finditer(srt_text):
            g = [int(x) for x in match.groups()[:8]]
            start = ((g[0] * 60 + g[1]) * 60 + g[2]) * 1000 + g[3]
            end = ((g[4] * 60 + g[5]) * 60 + g[6]) * 1000 + g[7]
            cues.append((self._time(start), self._time(end), match.group(9).splitlines()))
        return _WRITERS[self.sub_format](cues, fps)

    def _time(self, ms):
        if self.in_fps:
            ms = ms * self.in_fps / self.out_fps
        return max(0, round(ms + self.timeshift * 1000))


def _clock(ms, separator):
    return "%02d:%02d:%02d%s%03d" % (ms // 3_600_000, ms // 60_000 % 60, ms // 1000 % 60,
                                     separator, ms % 1000)


def _srt(cues, fps):
    return "\r\n".join("%d\r\n%s --> %s\r\n%s\r\n" % (n, _clock(a, ","), _clock(b, ","),
                                                      "\r\n".join(lines))
                       for n, (a, b, lines) in enumerate(cues, 1))


def _microdvd(cues, fps):
    return "".join("{%d}{%d}%s\r\n" % (round(a * fps / 1000), round(b * fps / 1000),
                                       "|".join(lines)) for a, b, lines in cues)


def _mpl2(cues, fps):
    return "".join("[%d][%d]%s\r\n" % (a // 100, b // 100, "|".join(lines))
                   for a, b, lines in cues)


def _webvtt(cues, fps):
    return "WEBVTT\n\n" + "".join("%s --> %s\n%s\n\n" % (_clock(a, "."), _clock(b, "."),
                                                         "\n".join(lines)) for a, b, lines in cues)


def _dfxp(cues, fps):
    body = "".join('      <p begin="%s" end="%s">%s</p>\n' % (
        _clock(a, "."), _clock(b, "."), "<br/>".join(escape(line) for line in lines))
        for a, b, lines in cues)
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<tt xmlns="http://www.w3.org/ns/ttml">\n  <body>\n    <div>\n%s    </div>\n'
            '  </body>\n</tt>\n' % body)


def _text(cues, fps):
    return "".join("\r\n".join(lines) + "\r\n" for _, _, lines in cues)


_WRITERS = {"srt": _srt, "sub": _microdvd, "mpl": _mpl2, "webvtt": _webvtt, "dfxp": _dfxp,
            "txt": _text}
