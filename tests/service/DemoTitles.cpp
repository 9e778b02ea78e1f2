/*
 * Holds the demo's two tables and the lookup into the first. The language table gives each
 * language its codes, phrases and uploaders; the title table gives films and episodes with their
 * releases, whose subtitles are written as short strings of codes and counts. Only the
 * three-letter code ties the two together: a code used in a release needs a row in the language
 * table, or DemoLanguageOf throws for it. Both tables are built on first use, do not change
 * afterwards and are handed out by reference, so callers can keep references into them while the
 * program runs.
 */
#include "tests/service/DemoTitles.h"

#include <stdexcept>

namespace quenmark::test {

// A few lines of dialogue and the uploaders of each language.
const std::vector<DemoLanguage>& DemoLanguages() {
    // A row is filled by position: code, ISO 639 code, REST code, name, phrases, uploaders. The
    // first four are all string views, so two of them swapped would still compile. The three codes
    // do not follow from each other: Brazilian Portuguese is pob, pb and pt-BR, Chinese is chi, zh
    // and zh-CN, while German has de twice. A row should give all five phrases: with fewer the
    // rest are empty views, with more it does not compile. The views point at string literals,
    // which outlive the table.
    static const std::vector<DemoLanguage> languages{
        {"eng",
         "en",
         "en",
         "English",
         {"Good evening.", "Where are you going?", "I don't know yet.", "Come with me, quickly!",
          "It's over now."},
         {"OldReels", "kinoman", "Subs & Co"}},
        {"hun",
         "hu",
         "hu",
         "Hungarian",
         {"Jó estét.", "Hová mész?", "Még nem tudom.", "Gyere velem, gyorsan!",
          "Vége van, győztünk."},
         {"Ödön_feliratai", "mozigép"}},
        {"ger",
         "de",
         "de",
         "German",
         {"Guten Abend.", "Wohin gehst du?", "Ich weiß es noch nicht.", "Komm mit, schnell!",
          "Es ist vorbei."},
         {"Stummfilmfreund", "Lichtspiel"}},
        {"fre",
         "fr",
         "fr",
         "French",
         {"Bonsoir.", "Où vas-tu ?", "Je ne sais pas encore.", "Viens avec moi, vite !",
          "C'est fini."},
         {"CinéClub", "ptitloup"}},
        {"spa",
         "es",
         "es",
         "Spanish",
         {"Buenas noches.", "¿Adónde vas?", "Todavía no lo sé.", "¡Ven conmigo, rápido!",
          "Ya terminó."},
         {"SubsEñe", "carretero"}},
        {"ita",
         "it",
         "it",
         "Italian",
         {"Buonasera.", "Dove vai?", "Non lo so ancora.", "Vieni con me, presto!", "È finita."},
         {"Sottotitolami"}},
        {"por",
         "pt",
         "pt-PT",
         "Portuguese",
         {"Boa noite.", "Para onde vais?", "Ainda não sei.", "Vem comigo, depressa!", "Acabou."},
         {"Legendas.PT"}},
        {"pob",
         "pb",
         "pt-BR",
         "Portuguese (BR)",
         {"Boa noite.", "Aonde você vai?", "Ainda não sei.", "Venha comigo, rápido!", "Acabou."},
         {"LegendasBR", "ZéCinema"}},
        {"dut",
         "nl",
         "nl",
         "Dutch",
         {"Goedenavond.", "Waar ga je heen?", "Ik weet het nog niet.", "Kom mee, snel!",
          "Het is voorbij."},
         {"Ondertitel"}},
        {"pol",
         "pl",
         "pl",
         "Polish",
         {"Dobry wieczór.", "Dokąd idziesz?", "Jeszcze nie wiem.", "Chodź ze mną, szybko!",
          "To już koniec."},
         {"NapisyŁódź"}},
        {"rus",
         "ru",
         "ru",
         "Russian",
         {"Добрый вечер.", "Куда ты идёшь?", "Я ещё не знаю.", "Пойдём со мной, быстрее!",
          "Всё кончено."},
         {"Кинолюб"}},
        {"cze",
         "cs",
         "cs",
         "Czech",
         {"Dobrý večer.", "Kam jdeš?", "Ještě nevím.", "Pojď se mnou, rychle!", "Je konec."},
         {"TitulkyČR"}},
        {"swe",
         "sv",
         "sv",
         "Swedish",
         {"God kväll.", "Vart ska du?", "Jag vet inte än.", "Kom med mig, fort!", "Det är över."},
         {"Textaren"}},
        {"gre",
         "el",
         "el",
         "Greek",
         {"Καλησπέρα.", "Πού πας;", "Δεν ξέρω ακόμα.", "Έλα μαζί μου, γρήγορα!", "Τελείωσε."},
         {"Υπότιτλοι"}},
        {"rum",
         "ro",
         "ro",
         "Romanian",
         {"Bună seara.", "Unde te duci?", "Încă nu știu.", "Vino cu mine, repede!",
          "S-a terminat."},
         {"SubRo"}},
        {"chi",
         "zh",
         "zh-CN",
         "Chinese (simplified)",
         {"晚上好。", "你要去哪里？", "我还不知道。", "快跟我来！", "结束了。"},
         {"字幕组"}},
    };
    return languages;
}

// Walks the table from the top and returns the row itself, not a copy. The match is exact and on
// the three-letter code alone: "pob" finds Brazilian Portuguese, while "pb", "pt-BR" and "POB" all
// throw. If two rows had the same code, the first would win.
const DemoLanguage& DemoLanguageOf(std::string_view code) {
    for (const auto& l : DemoLanguages())
        if (l.code == code)
            return l;
    // Throwing stops a mistyped code at once, where an empty row could pass unnoticed. The view is
    // copied into a string so that it can be joined to the message.
    throw std::logic_error("demo catalogue: unknown language " + std::string(code));
}

namespace {

// Makes a film's row, and Episode starts from it too. What is not set here keeps the defaults of
// DemoTitle: episode false, parent, season and number 0, series and episodeTitle empty. The
// strings and releases come in by value and are moved on, not copied again. The two names differ
// for a foreign film, as with "Le voyage dans la lune" and "A Trip to the Moon"; where they agree,
// the row gives the same name twice.
DemoTitle Film(std::int64_t imdb, std::string name, std::string nameEng, int year,
               std::string rating, std::vector<DemoRelease> releases) {
    DemoTitle t;
    t.imdb = imdb;
    t.name = std::move(name);
    t.nameEng = std::move(nameEng);
    t.year = year;
    // Kept as text, so that "7.0" does not lose its zero.
    t.rating = std::move(rating);
    t.releases = std::move(releases);
    return t;
}

// Makes one episode's row. The parent is the id of the show and imdb that of the episode, both
// plain integers, so mixing them up would compile: for "A Rose for Lotta" they are 52451 and
// 529321. Episodes of one show share the parent, which lets a search for 52451 find the three
// Bonanza episodes.
DemoTitle Episode(std::int64_t parent, std::string series, int season, int number,
                  std::string episodeTitle, std::int64_t imdb, int year, std::string rating,
                  std::vector<DemoRelease> releases) {
    // The name is the series in quotation marks, a space and the episode title, the form the
    // search tests expect. The series and episodeTitle strings are only read here because both are
    // needed again below; rating and releases are not, and are moved at once. The English name
    // goes in empty, as the full name does not exist yet.
    DemoTitle t = Film(imdb, "\"" + series + "\" " + episodeTitle, "", year, std::move(rating),
                       std::move(releases));
    // Copied from the finished name, so an episode has the same text for both.
    t.nameEng = t.name;
    t.episode = true;
    t.parent = parent;
    // The table counts seasons and episodes from 1, so the 0 that a film keeps here can't be taken
    // for a real one.
    t.season = season;
    t.number = number;
    // Moved only now: had this come before the name was built, the name would have been made from
    // strings in an unspecified state.
    t.series = std::move(series);
    t.episodeTitle = std::move(episodeTitle);
    return t;
}

} // namespace

// The IMDb ids of the episodes and of a few films are plausible, not checked.
const std::vector<DemoTitle>& DemoTitles() {
    // In the first release "eng:48213 eng:9120" means two English subtitles with those download
    // counts, and "dut:640x2" a Dutch one of two files. Spaces part the pairs, so a string broken
    // over two literals needs one at the break, as in "gre:330 " before "chi:640". A release
    // without a sample has an empty name and size 0. The sizes given all exceed 131072, so a
    // sample's first and last 64 KiB do not overlap. Detour's third release borrows the hash of
    // Charade's sample, so that hash leads to both films.
    static const std::vector<DemoTitle> titles{
        Film(63350, "Night of the Living Dead", "Night of the Living Dead", 1968, "7.8",
             {{"Night.of.the.Living.Dead.1968.1080p.BluRay.x264-GRP",
               "Night.of.the.Living.Dead.1968.avi", 524288,
               "eng:48213 eng:9120 hun:3120 ger:5402 fre:2211 spa:6120 pob:3380 pol:1406 dut:640x2",
               ""},
              {"Night.of.the.Living.Dead.1968.DVDRip.XviD-Subs & Co", "", 0,
               "eng:12044 ita:1830 dut:904 rus:2210", ""}}),
        Film(13442, "Nosferatu, eine Symphonie des Grauens", "Nosferatu", 1922, "7.9",
             {{"Nosferatu.1922.Restaurierte.Fassung.720p.BluRay.x264-Übersee", "Nosferatu.1922.mkv",
               393221, "ger:8110 eng:15230 hun:1190 fre:3044 spa:2011", ""},
              {"Nosferatu.1922.DVDRip.XviD", "", 0, "eng:4120 ita:988 pol:640 cze:310", ""}}),
        Film(17925, "The General", "The General", 1926, "8.1",
             {{"The.General.1926.1080p.BluRay.x264-CiNEFiLE", "The.General.1926.avi", 300000,
               "eng:10233 fre:1810 ger:1544 spa:1709 hun:720", ""},
              {"The.General.1926.DVDRip.XviD-KINO", "", 0, "eng:2310 swe:201 dut:330", ""}}),
        Film(17136, "Metropolis", "Metropolis", 1927, "8.3",
             {{"Metropolis.1927.Restored.Übersetzung.1080p.BluRay.x264", "Metropolis.1927.mkv",
               786432,
               "ger:20113 eng:30121 fre:4410 ita:2230 spa:5120 pob:2870 pol:1201 rus:3321 chi:980",
               ""},
              {"Metropolis (Fritz Lang) 1927 DVDRip", "", 0,
               "eng:6021x3 hun:1830 gre:412 ger:2210x9", ""}}),
        Film(32599, "His Girl Friday", "His Girl Friday", 1940, "7.8",
             {{"His.Girl.Friday.1940.720p.BluRay.x264-AMIABLE", "", 0,
               "eng:12210 spa:2011 fre:1203 ger:980 ita:760 pob:1320", ""}}),
        Film(56923, "Charade", "Charade", 1963, "7.8",
             {{"Charade.1963.1080p.BluRay.x264-CRiTERiON", "Charade.1963.mp4", 655363,
               "eng:25320 fre:6610 spa:4120 ita:3030 hun:2210 ger:2890 pob:3510 pol:1210 dut:870",
               ""}}),
        Film(52077, "Plan 9 from Outer Space", "Plan 9 from Outer Space", 1957, "3.9",
             {{"Plan.9.from.Outer.Space.1957.DVDRip.XviD-CULT", "", 0,
               "eng:9812 spa:1420 ger:880 hun:530 ita:410", ""}}),
        Film(37638, "Detour", "Detour", 1945, "7.2",
             {{"Detour.1945.1080p.BluRay.x264-NOiR", "", 0, "eng:5211 fre:1020 spa:880", ""},
              {"Detour.1945.DVDRip.XviD-Subs & Co", "", 0, "eng:1822 ita:301 pob:455", ""},
              {"Detour.1945.720p.WEB-DL.AAC-NOiR", "", 0, "eng:310 spa:95", "Charade.1963.mp4"}}),
        Film(12349, "The Kid", "The Kid", 1921, "8.2",
             {{"The.Kid.1921.1080p.BluRay.x264-CHAPLiN", "", 0,
               "eng:14200 fre:2230 spa:3320 ita:1980 pob:2110 ger:1410 hun:990 rus:1210 gre:330 "
               "chi:640",
               ""}}),
        Film(15324, "Sherlock Jr.", "Sherlock Jr.", 1924, "8.2",
             {{"Sherlock.Jr.1924.720p.BluRay.x264-CiNEFiLE", "", 0,
               "eng:9120 fre:1420 spa:1310 ita:1002 hun:610 pol:540", ""}}),
        Film(55830, "Carnival of Souls", "Carnival of Souls", 1962, "7.0",
             {{"Carnival.of.Souls.1962.1080p.BluRay.x264-CRiTERiON", "", 0,
               "eng:6621 spa:1120 fre:930 ger:712 pob:801", ""}}),
        Film(54033, "The Little Shop of Horrors", "The Little Shop of Horrors", 1960, "6.2",
             {{"The.Little.Shop.of.Horrors.1960.DVDRip.XviD", "", 0,
               "eng:7312 spa:1432 ger:1011 ita:699", ""},
              {"The Little Shop of Horrors 1960 Colorized 720p", "", 0, "eng:2210 hun:398", ""}}),
        Film(33891, "Meet John Doe", "Meet John Doe", 1941, "7.5",
             {{"Meet.John.Doe.1941.720p.BluRay.x264-AMIABLE", "", 0,
               "eng:4420 spa:821 fre:610 ita:577 pob:702", ""}}),
        Film(417, "Le voyage dans la lune", "A Trip to the Moon", 1902, "8.1",
             {{"Le.Voyage.dans.la.Lune.1902.Couleur.1080p.BluRay.x264",
               "Le.Voyage.dans.la.Lune.1902.mkv", 212992,
               "fre:7720 eng:11230 spa:2310 ita:1870 ger:1640 pob:1990 hun:640 pol:520 rum:310",
               ""}}),
        Film(10323, "Das Cabinet des Dr. Caligari", "The Cabinet of Dr. Caligari", 1920, "8.0",
             {{"Das.Cabinet.des.Dr.Caligari.1920.1080p.BluRay.x264-Übersee", "", 0,
               "ger:6610 eng:12120 fre:2230 spa:2450 ita:1330 hun:770 pol:640", ""}}),
        Film(16220, "The Phantom of the Opera", "The Phantom of the Opera", 1925, "7.5",
             {{"The.Phantom.of.the.Opera.1925.720p.BluRay.x264-SiLENT", "", 0,
               "eng:8830 fre:1720 spa:1402 ger:1120 ita:905 pob:1180", ""}}),
        Film(15648, "Броненосец «Потёмкин»", "Battleship Potemkin", 1925, "7.9",
             {{"Bronenosets.Potyomkin.1925.1080p.BluRay.x264-KINO", "", 0,
               "rus:5540 eng:10210 ger:2230 fre:1810 spa:2040 pol:1330 cze:540 hun:610", ""}}),
        Film(15864, "The Gold Rush", "The Gold Rush", 1925, "8.1",
             {{"The.Gold.Rush.1925.1080p.BluRay.x264-CHAPLiN", "", 0,
               "eng:11010 fre:1990 spa:2310 ita:1540 ger:1320 pob:1710 swe:320", ""}}),
        Film(14429, "Safety Last!", "Safety Last!", 1923, "8.1",
             {{"Safety.Last.1923.1080p.BluRay.x264-CRiTERiON", "", 0,
               "eng:7720 fre:1230 spa:1110 ita:870", ""}}),
        Film(19421, "Steamboat Bill, Jr.", "Steamboat Bill, Jr.", 1928, "7.9",
             {{"Steamboat.Bill.Jr.1928.720p.BluRay.x264-CiNEFiLE", "", 0,
               "eng:6010 fre:1040 spa:930 ger:710 hun:420", ""}}),
        Film(58700, "The Last Man on Earth", "The Last Man on Earth", 1964, "6.7",
             {{"The.Last.Man.on.Earth.1964.DVDRip.XviD-CULT", "", 0,
               "eng:8320 spa:1620 ita:1530 ger:1010 pob:1190 pol:610", ""}}),
        Film(51744, "House on Haunted Hill", "House on Haunted Hill", 1959, "6.8",
             {{"House.on.Haunted.Hill.1959.1080p.BluRay.x264-SHOCK", "", 0,
               "eng:13310 spa:2440 fre:1120 ger:1330 ita:1010 pob:1870 hun:720", ""},
              {"House.on.Haunted.Hill.1959.Colorized.DVDRip", "", 0, "eng:3120 dut:410", ""}}),
        Film(42369, "D.O.A.", "D.O.A.", 1949, "7.2",
             {{"D.O.A.1949.720p.BluRay.x264-NOiR", "", 0, "eng:5120 fre:930 spa:870 ita:640", ""}}),
        Film(38991, "The Stranger", "The Stranger", 1946, "7.3",
             {{"The.Stranger.1946.1080p.BluRay.x264-WELLES", "", 0,
               "eng:6220 fre:1210 spa:1140 ger:880 ita:760 hun:410", ""}}),
        Film(38057, "Scarlet Street", "Scarlet Street", 1945, "7.7",
             {{"Scarlet.Street.1945.1080p.BluRay.x264-NOiR", "", 0,
               "eng:5320 fre:1130 spa:990 ger:740", ""}}),
        Film(45877, "The Hitch-Hiker", "The Hitch-Hiker", 1953, "7.0",
             {{"The.Hitch-Hiker.1953.720p.BluRay.x264-NOiR", "", 0, "eng:4410 spa:870 fre:720",
               ""}}),
        Film(31397, "Gulliver's Travels", "Gulliver's Travels", 1939, "6.3",
             {{"Gullivers.Travels.1939.DVDRip.XviD-FLEiSCHER", "", 0,
               "eng:5530 spa:1420 pob:1210 ita:870 fre:760 hun:520", ""}}),
        Film(52646, "The Brain That Wouldn't Die", "The Brain That Wouldn't Die", 1962, "4.4",
             {{"The.Brain.That.Wouldnt.Die.1962.DVDRip.XviD-CULT", "", 0,
               "eng:4330 spa:820 ger:610 ita:540", ""}}),
        Film(0, "Nosferatu (Colourised Fan Cut)", "Nosferatu (Colourised Fan Cut)", 2019, "0.0",
             {{"Nosferatu.Colourised.Fan.Cut.2019.1080p.WEBRip.x264", "", 0, "eng:412 ger:230",
               ""}}),
        Episode(52451, "Bonanza", 1, 1, "A Rose for Lotta", 529321, 1959, "7.2",
                {{"Bonanza.S01E01.A.Rose.for.Lotta.DVDRip.XviD-WESTERN",
                  "Bonanza.S01E01.A.Rose.for.Lotta.avi", 245760,
                  "eng:3120 ger:1410 hun:620 pol:330", ""}}),
        Episode(52451, "Bonanza", 1, 2, "Death on Sun Mountain", 529322, 1959, "7.3",
                {{"Bonanza.S01E02.Death.on.Sun.Mountain.DVDRip.XviD-WESTERN", "", 0,
                  "eng:2810 ger:1220 hun:540 spa:410", ""}}),
        Episode(52451, "Bonanza", 1, 3, "The Newcomers", 529323, 1959, "7.0",
                {{"Bonanza.S01E03.The.Newcomers.DVDRip.XviD-WESTERN", "", 0,
                  "eng:2540 ger:1130 dut:210", ""}}),
        Episode(
            55683, "The Lucy Show", 1, 1, "Lucy Waits Up for Chris", 612851, 1962, "7.4",
            {{"The.Lucy.Show.S01E01.DVDRip.XviD-CLASSIC", "", 0, "eng:1930 spa:720 ita:410", ""}}),
        Episode(
            55683, "The Lucy Show", 1, 2, "Lucy Digs Up a Date", 612852, 1962, "7.5",
            {{"The.Lucy.Show.S01E02.DVDRip.XviD-CLASSIC", "", 0, "eng:1710 spa:640 pob:380", ""}}),
    };
    // The search tests name rows of this table: the Bonanza episodes, the releases ending in
    // Übersee, those by Subs & Co and Charade's release name. A new or renamed title that shares
    // such words changes what they find.
    return titles;
}

} // namespace quenmark::test
