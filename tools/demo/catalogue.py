"""The demo catalogue: public-domain films, two TV series, and their subtitles.

Every title carries its IMDb id; `imdb_checked=False` marks the ids (all the
episodes, and a few films) that are plausible but were not checked against
IMDb, and a title without one (`imdb=None`) is one the service knows no IMDb
id for. A release lists its subtitles as "language:downloads" pairs, with
"xN" after a subtitle made of N files (CDs); a release with a sample file is
the one a generated sample movie file matches, and `hash_of` names the sample
file whose hash a release's subtitles were wrongly uploaded with.
"""

from collections import namedtuple

# SubLanguageID -> (ISO639, LanguageName)
LANGUAGES = {
    "eng": ("en", "English"),
    "hun": ("hu", "Hungarian"),
    "ger": ("de", "German"),
    "fre": ("fr", "French"),
    "spa": ("es", "Spanish"),
    "ita": ("it", "Italian"),
    "por": ("pt", "Portuguese"),
    "pob": ("pb", "Portuguese (BR)"),
    "dut": ("nl", "Dutch"),
    "pol": ("pl", "Polish"),
    "rus": ("ru", "Russian"),
    "cze": ("cs", "Czech"),
    "swe": ("sv", "Swedish"),
    "gre": ("el", "Greek"),
    "rum": ("ro", "Romanian"),
    "chi": ("zh", "Chinese (simplified)"),
}

# A few lines of dialogue per language, for the subtitle files.
PHRASES = {
    "eng": ["Good evening.", "Where are you going?", "I don't know yet.",
            "Come with me, quickly!", "It's over now."],
    "hun": ["Jó estét.", "Hová mész?", "Még nem tudom.", "Gyere velem, gyorsan!",
            "Vége van, győztünk."],
    "ger": ["Guten Abend.", "Wohin gehst du?", "Ich weiß es noch nicht.", "Komm mit, schnell!",
            "Es ist vorbei."],
    "fre": ["Bonsoir.", "Où vas-tu ?", "Je ne sais pas encore.", "Viens avec moi, vite !",
            "C'est fini."],
    "spa": ["Buenas noches.", "¿Adónde vas?", "Todavía no lo sé.", "¡Ven conmigo, rápido!",
            "Ya terminó."],
    "ita": ["Buonasera.", "Dove vai?", "Non lo so ancora.", "Vieni con me, presto!", "È finita."],
    "por": ["Boa noite.", "Para onde vais?", "Ainda não sei.", "Vem comigo, depressa!", "Acabou."],
    "pob": ["Boa noite.", "Aonde você vai?", "Ainda não sei.", "Venha comigo, rápido!",
            "Acabou."],
    "dut": ["Goedenavond.", "Waar ga je heen?", "Ik weet het nog niet.", "Kom mee, snel!",
            "Het is voorbij."],
    "pol": ["Dobry wieczór.", "Dokąd idziesz?", "Jeszcze nie wiem.", "Chodź ze mną, szybko!",
            "To już koniec."],
    "rus": ["Добрый вечер.", "Куда ты идёшь?", "Я ещё не знаю.", "Пойдём со мной, быстрее!",
            "Всё кончено."],
    "cze": ["Dobrý večer.", "Kam jdeš?", "Ještě nevím.", "Pojď se mnou, rychle!", "Je konec."],
    "swe": ["God kväll.", "Vart ska du?", "Jag vet inte än.", "Kom med mig, fort!",
            "Det är över."],
    "gre": ["Καλησπέρα.", "Πού πας;", "Δεν ξέρω ακόμα.", "Έλα μαζί μου, γρήγορα!", "Τελείωσε."],
    "rum": ["Bună seara.", "Unde te duci?", "Încă nu știu.", "Vino cu mine, repede!",
            "S-a terminat."],
    "chi": ["晚上好。", "你要去哪里？", "我还不知道。", "快跟我来！", "结束了。"],
}

# Uploaders, by language; the first of a language signs most of its files.
NICKNAMES = {
    "eng": ["OldReels", "kinoman", "Subs & Co"], "hun": ["Ödön_feliratai", "mozigép"],
    "ger": ["Stummfilmfreund", "Lichtspiel"], "fre": ["CinéClub", "ptitloup"],
    "spa": ["SubsEñe", "carretero"], "ita": ["Sottotitolami"], "por": ["Legendas.PT"],
    "pob": ["LegendasBR", "ZéCinema"], "dut": ["Ondertitel"], "pol": ["NapisyŁódź"],
    "rus": ["Кинолюб"], "cze": ["TitulkyČR"], "swe": ["Textaren"], "gre": ["Υπότιτλοι"],
    "rum": ["SubRo"], "chi": ["字幕组"],
}

Release = namedtuple("Release", "name sample subs hash_of", defaults=(None,))
Title = namedtuple("Title", "imdb name name_eng year rating releases kind parent season episode "
                   "imdb_checked series episode_title")


def film(imdb, name, year, rating, releases, name_eng=None, imdb_checked=True):
    return Title(imdb, name, name_eng or name, year, rating, releases, "movie", 0, 0, 0,
                 imdb_checked, "", "")


def episode(parent, series, season, number, title, imdb, year, rating, releases):
    name = '"%s" %s' % (series, title)
    return Title(imdb, name, name, year, rating, releases, "episode", parent, season, number,
                 False, series, title)


R = Release

TITLES = [
    film(63350, "Night of the Living Dead", 1968, "7.8", [
        R("Night.of.the.Living.Dead.1968.1080p.BluRay.x264-GRP",
          ("Night.of.the.Living.Dead.1968.avi", 524288),
          "eng:48213 eng:9120 hun:3120 ger:5402 fre:2211 spa:6120 pob:3380 pol:1406 dut:640x2"),
        R("Night.of.the.Living.Dead.1968.DVDRip.XviD-Subs & Co", None,
          "eng:12044 ita:1830 dut:904 rus:2210"),
    ]),
    film(13442, "Nosferatu, eine Symphonie des Grauens", 1922, "7.9", [
        R("Nosferatu.1922.Restaurierte.Fassung.720p.BluRay.x264-Übersee",
          ("Nosferatu.1922.mkv", 393216 + 5), "ger:8110 eng:15230 hun:1190 fre:3044 spa:2011"),
        R("Nosferatu.1922.DVDRip.XviD", None, "eng:4120 ita:988 pol:640 cze:310"),
    ], name_eng="Nosferatu"),
    film(17925, "The General", 1926, "8.1", [
        R("The.General.1926.1080p.BluRay.x264-CiNEFiLE", ("The.General.1926.avi", 300000),
          "eng:10233 fre:1810 ger:1544 spa:1709 hun:720"),
        R("The.General.1926.DVDRip.XviD-KINO", None, "eng:2310 swe:201 dut:330"),
    ]),
    film(17136, "Metropolis", 1927, "8.3", [
        R("Metropolis.1927.Restored.Übersetzung.1080p.BluRay.x264", ("Metropolis.1927.mkv", 786432),
          "ger:20113 eng:30121 fre:4410 ita:2230 spa:5120 pob:2870 pol:1201 rus:3321 chi:980"),
        R("Metropolis (Fritz Lang) 1927 DVDRip", None, "eng:6021x3 hun:1830 gre:412 ger:2210x9"),
    ]),
    film(32599, "His Girl Friday", 1940, "7.8", [
        R("His.Girl.Friday.1940.720p.BluRay.x264-AMIABLE", None,
          "eng:12210 spa:2011 fre:1203 ger:980 ita:760 pob:1320"),
    ]),
    film(56923, "Charade", 1963, "7.8", [
        R("Charade.1963.1080p.BluRay.x264-CRiTERiON", ("Charade.1963.mp4", 655360 + 3),
          "eng:25320 fre:6610 spa:4120 ita:3030 hun:2210 ger:2890 pob:3510 pol:1210 dut:870"),
    ]),
    film(52077, "Plan 9 from Outer Space", 1957, "3.9", [
        R("Plan.9.from.Outer.Space.1957.DVDRip.XviD-CULT", None,
          "eng:9812 spa:1420 ger:880 hun:530 ita:410"),
    ]),
    film(37638, "Detour", 1945, "7.2", [
        R("Detour.1945.1080p.BluRay.x264-NOiR", None, "eng:5211 fre:1020 spa:880"),
        R("Detour.1945.DVDRip.XviD-Subs & Co", None, "eng:1822 ita:301 pob:455"),
        # Uploaded with the hash of another film's file: a hash search finds it too.
        R("Detour.1945.720p.WEB-DL.AAC-NOiR", None, "eng:310 spa:95", hash_of="Charade.1963.mp4"),
    ]),
    film(12349, "The Kid", 1921, "8.2", [
        R("The.Kid.1921.1080p.BluRay.x264-CHAPLiN", None,
          "eng:14200 fre:2230 spa:3320 ita:1980 pob:2110 ger:1410 hun:990 rus:1210 gre:330 "
          "chi:640"),
    ]),
    film(15324, "Sherlock Jr.", 1924, "8.2", [
        R("Sherlock.Jr.1924.720p.BluRay.x264-CiNEFiLE", None,
          "eng:9120 fre:1420 spa:1310 ita:1002 hun:610 pol:540"),
    ]),
    film(55830, "Carnival of Souls", 1962, "7.0", [
        R("Carnival.of.Souls.1962.1080p.BluRay.x264-CRiTERiON", None,
          "eng:6621 spa:1120 fre:930 ger:712 pob:801"),
    ]),
    film(54033, "The Little Shop of Horrors", 1960, "6.2", [
        R("The.Little.Shop.of.Horrors.1960.DVDRip.XviD", None,
          "eng:7312 spa:1432 ger:1011 ita:699"),
        R("The Little Shop of Horrors 1960 Colorized 720p", None, "eng:2210 hun:398"),
    ]),
    film(33891, "Meet John Doe", 1941, "7.5", [
        R("Meet.John.Doe.1941.720p.BluRay.x264-AMIABLE", None,
          "eng:4420 spa:821 fre:610 ita:577 pob:702"),
    ]),
    film(417, "Le voyage dans la lune", 1902, "8.1", [
        R("Le.Voyage.dans.la.Lune.1902.Couleur.1080p.BluRay.x264",
          ("Le.Voyage.dans.la.Lune.1902.mkv", 212992),
          "fre:7720 eng:11230 spa:2310 ita:1870 ger:1640 pob:1990 hun:640 pol:520 rum:310"),
    ], name_eng="A Trip to the Moon"),
    film(10323, "Das Cabinet des Dr. Caligari", 1920, "8.0", [
        R("Das.Cabinet.des.Dr.Caligari.1920.1080p.BluRay.x264-Übersee", None,
          "ger:6610 eng:12120 fre:2230 spa:2450 ita:1330 hun:770 pol:640"),
    ], name_eng="The Cabinet of Dr. Caligari"),
    film(16220, "The Phantom of the Opera", 1925, "7.5", [
        R("The.Phantom.of.the.Opera.1925.720p.BluRay.x264-SiLENT", None,
          "eng:8830 fre:1720 spa:1402 ger:1120 ita:905 pob:1180"),
    ]),
    film(15648, "Броненосец «Потёмкин»", 1925, "7.9", [
        R("Bronenosets.Potyomkin.1925.1080p.BluRay.x264-KINO", None,
          "rus:5540 eng:10210 ger:2230 fre:1810 spa:2040 pol:1330 cze:540 hun:610"),
    ], name_eng="Battleship Potemkin"),
    film(15864, "The Gold Rush", 1925, "8.1", [
        R("The.Gold.Rush.1925.1080p.BluRay.x264-CHAPLiN", None,
          "eng:11010 fre:1990 spa:2310 ita:1540 ger:1320 pob:1710 swe:320"),
    ]),
    film(14429, "Safety Last!", 1923, "8.1", [
        R("Safety.Last.1923.1080p.BluRay.x264-CRiTERiON", None,
          "eng:7720 fre:1230 spa:1110 ita:870"),
    ]),
    film(19421, "Steamboat Bill, Jr.", 1928, "7.9", [
        R("Steamboat.Bill.Jr.1928.720p.BluRay.x264-CiNEFiLE", None,
          "eng:6010 fre:1040 spa:930 ger:710 hun:420"),
    ]),
    film(58700, "The Last Man on Earth", 1964, "6.7", [
        R("The.Last.Man.on.Earth.1964.DVDRip.XviD-CULT", None,
          "eng:8320 spa:1620 ita:1530 ger:1010 pob:1190 pol:610"),
    ]),
    film(51744, "House on Haunted Hill", 1959, "6.8", [
        R("House.on.Haunted.Hill.1959.1080p.BluRay.x264-SHOCK", None,
          "eng:13310 spa:2440 fre:1120 ger:1330 ita:1010 pob:1870 hun:720"),
        R("House.on.Haunted.Hill.1959.Colorized.DVDRip", None, "eng:3120 dut:410"),
    ]),
    film(42369, "D.O.A.", 1949, "7.2", [
        R("D.O.A.1949.720p.BluRay.x264-NOiR", None, "eng:5120 fre:930 spa:870 ita:640"),
    ], imdb_checked=False),
    film(38991, "The Stranger", 1946, "7.3", [
        R("The.Stranger.1946.1080p.BluRay.x264-WELLES", None,
          "eng:6220 fre:1210 spa:1140 ger:880 ita:760 hun:410"),
    ], imdb_checked=False),
    film(38057, "Scarlet Street", 1945, "7.7", [
        R("Scarlet.Street.1945.1080p.BluRay.x264-NOiR", None, "eng:5320 fre:1130 spa:990 ger:740"),
    ], imdb_checked=False),
    film(45877, "The Hitch-Hiker", 1953, "7.0", [
        R("The.Hitch-Hiker.1953.720p.BluRay.x264-NOiR", None, "eng:4410 spa:870 fre:720"),
    ], imdb_checked=False),
    film(31397, "Gulliver's Travels", 1939, "6.3", [
        R("Gullivers.Travels.1939.DVDRip.XviD-FLEiSCHER", None,
          "eng:5530 spa:1420 pob:1210 ita:870 fre:760 hun:520"),
    ], imdb_checked=False),
    film(52646, "The Brain That Wouldn't Die", 1962, "4.4", [
        R("The.Brain.That.Wouldnt.Die.1962.DVDRip.XviD-CULT", None,
          "eng:4330 spa:820 ger:610 ita:540"),
    ], imdb_checked=False),
    # A fan edit the service has no IMDb id for.
    film(None, "Nosferatu (Colourised Fan Cut)", 2019, "0.0", [
        R("Nosferatu.Colourised.Fan.Cut.2019.1080p.WEBRip.x264", None, "eng:412 ger:230"),
    ], imdb_checked=False),
    episode(52451, "Bonanza", 1, 1, "A Rose for Lotta", 529321, 1959, "7.2", [
        R("Bonanza.S01E01.A.Rose.for.Lotta.DVDRip.XviD-WESTERN",
          ("Bonanza.S01E01.A.Rose.for.Lotta.avi", 245760), "eng:3120 ger:1410 hun:620 pol:330"),
    ]),
    episode(52451, "Bonanza", 1, 2, "Death on Sun Mountain", 529322, 1959, "7.3", [
        R("Bonanza.S01E02.Death.on.Sun.Mountain.DVDRip.XviD-WESTERN", None,
          "eng:2810 ger:1220 hun:540 spa:410"),
    ]),
    episode(52451, "Bonanza", 1, 3, "The Newcomers", 529323, 1959, "7.0", [
        R("Bonanza.S01E03.The.Newcomers.DVDRip.XviD-WESTERN", None, "eng:2540 ger:1130 dut:210"),
    ]),
    episode(55683, "The Lucy Show", 1, 1, "Lucy Waits Up for Chris", 612851, 1962, "7.4", [
        R("The.Lucy.Show.S01E01.DVDRip.XviD-CLASSIC", None, "eng:1930 spa:720 ita:410"),
    ]),
    episode(55683, "The Lucy Show", 1, 2, "Lucy Digs Up a Date", 612852, 1962, "7.5", [
        R("The.Lucy.Show.S01E02.DVDRip.XviD-CLASSIC", None, "eng:1710 spa:640 pob:380"),
    ]),
]
