"""Writes the test films' subtitles in the four formats, with the variations real
files carry: CRLF line ends, a BOM, Windows-1252 text, tags, a MicroDVD rate line."""

import dataclasses
import textwrap


@dataclasses.dataclass
class SubtitleStyle:
    fps: float = 25.0  # MicroDVD's frames are counted at this rate
    crlf: bool = False
    bom: bool = False
    cp1252: bool = False  # else UTF-8
    frame_header: bool = False  # MicroDVD: a {1}{1}25.000 first line
    short_vtt: bool = False  # WebVTT: mm:ss.ttt where the hour is 0


def lines_of(text):
    return textwrap.wrap(text, 38) or [""]


def clock(ms, sep, digits=3):
    ms = max(0, int(ms))
    h, rest = divmod(ms, 3600000)
    m, rest = divmod(rest, 60000)
    s, frac = divmod(rest, 1000)
    if digits == 2:
        return f"{h}:{m:02d}:{s:02d}{sep}{frac // 10:02d}"
    return f"{h:02d}:{m:02d}:{s:02d}{sep}{frac:03d}"


def srt(cues, style):
    out = []
    for i, c in enumerate(cues, 1):
        out.append(f"{i}\n{clock(c['start'], ',')} --> {clock(c['end'], ',')}\n" +
                   "\n".join(lines_of(c["text"])) + "\n")
    return "\n".join(out)


def vtt(cues, style):
    def t(ms):
        full = clock(ms, ".")
        return full[3:] if style.short_vtt and ms < 3600000 else full
    out = ["WEBVTT\n"]
    for i, c in enumerate(cues, 1):
        ident = f"c{i}\n" if i % 3 == 0 else ""
        out.append(f"{ident}{t(c['start'])} --> {t(c['end'])} line:85%\n" +
                   "\n".join(lines_of(c["text"])) + "\n")
    return "\n".join(out)


ASS_HEAD = """[Script Info]
; made for the fit tests
ScriptType: v4.00+
PlayResX: 640
PlayResY: 360

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, \
Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, \
Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,22,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,\
2,20,20,20,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
"""


def ass(cues, style):
    out = [ASS_HEAD]
    for i, c in enumerate(cues):
        text = "\\N".join(lines_of(c["text"]))
        if i % 4 == 1:
            text = "{\\i1}" + text + "{\\i0}"
        out.append(f"Dialogue: 0,{clock(c['start'], '.', 2)},{clock(c['end'], '.', 2)},"
                   f"Default,,0,0,0,,{text}\n")
        if i % 9 == 4:
            out.append("Comment: 0,0:00:00.00,0:00:00.00,Default,,0,0,0,,a note, not shown\n")
    return "".join(out)


def microdvd(cues, style):
    out = [f"{{1}}{{1}}{style.fps:.3f}\n"] if style.frame_header else []
    for c in cues:
        a = round(c["start"] * style.fps / 1000)
        b = round(c["end"] * style.fps / 1000)
        out.append(f"{{{a}}}{{{b}}}" + "|".join(lines_of(c["text"])) + "\n")
    return "".join(out)


WRITERS = {"srt": srt, "vtt": vtt, "ass": ass, "sub": microdvd}


def write_subtitle(cues, fmt, style):
    """The file's bytes: `cues` hold start and end in ms and their text."""
    text = WRITERS[fmt](cues, style)
    if style.crlf:
        text = text.replace("\n", "\r\n")
    if style.cp1252 and fmt != "vtt":  # WebVTT is UTF-8 by definition
        return text.encode("cp1252", errors="replace")
    data = text.encode("utf-8")
    return b"\xef\xbb\xbf" + data if style.bom else data
