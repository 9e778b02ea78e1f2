#include "tests/service/DemoCatalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmark::test {

namespace {

struct Language {
    std::string_view code;   // SubLanguageID
    std::string_view iso639; // ISO639
    std::string_view rest;   // the REST face's code
    std::string_view name;
    std::array<std::string_view, 5> phrases;
    std::vector<std::string_view> nicknames; // the first signs most files
};

// A few lines of dialogue and the uploaders of each language.
const std::vector<Language>& Languages() {
    static const std::vector<Language> languages{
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

const Language& LanguageOf(std::string_view code) {
    for (const auto& l : Languages())
        if (l.code == code)
            return l;
    throw std::logic_error("demo catalogue: unknown language " + std::string(code));
}

// A release lists its subtitles as "language:downloads" pairs, with "xN"
// after one made of N files (CDs). `sample`: the sample movie file it
// matches; `hashOf`: the sample whose hash its subtitles were wrongly
// uploaded with (a hash search then finds another film too).
struct Release {
    std::string_view name;
    std::string_view sample;
    std::size_t sampleSize;
    std::string_view subs;
    std::string_view hashOf;
};

struct Title {
    std::int64_t imdb = 0; // 0: the service knows no IMDb id for it
    std::string name;
    std::string nameEng;
    int year = 0;
    std::string rating;
    std::vector<Release> releases;
    bool episode = false;
    std::int64_t parent = 0;
    int season = 0;
    int number = 0;
    std::string series;
    std::string episodeTitle;
};

Title Film(std::int64_t imdb, std::string name, std::string nameEng, int year, std::string rating,
           std::vector<Release> releases) {
    Title t;
    t.imdb = imdb;
    t.name = std::move(name);
    t.nameEng = std::move(nameEng);
    t.year = year;
    t.rating = std::move(rating);
    t.releases = std::move(releases);
    return t;
}

Title Episode(std::int64_t parent, std::string series, int season, int number,
              std::string episodeTitle, std::int64_t imdb, int year, std::string rating,
              std::vector<Release> releases) {
    Title t = Film(imdb, "\"" + series + "\" " + episodeTitle, "", year, std::move(rating),
                   std::move(releases));
    t.nameEng = t.name;
    t.episode = true;
    t.parent = parent;
    t.season = season;
    t.number = number;
    t.series = std::move(series);
    t.episodeTitle = std::move(episodeTitle);
    return t;
}

// The IMDb ids of the episodes and of a few films are plausible, not checked.
const std::vector<Title>& Titles() {
    static const std::vector<Title> titles{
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
    return titles;
}

// A stable pseudo-random number for a piece of text (FNV-1a, then mixed).
std::uint64_t Number(std::string_view text) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ULL;
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

std::string Hex(std::uint64_t value, int digits) {
    std::string out;
    for (int i = 0; i < digits; ++i)
        out += "0123456789abcdef"[(value >> (4 * ((digits - 1 - i) % 16))) & 15];
    return out;
}

std::string Clock(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t at = std::min(text.find(separator, from), text.size());
        if (at > from)
            parts.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
    return parts;
}

bool HasWord(std::string_view release, std::string_view word) {
    for (const auto& part : Split(release, '.'))
        for (const auto& w : Split(part, ' '))
            if (w == word)
                return true;
    return false;
}

// A short subtitle file: a title card, then the language's lines.
std::pair<std::string, long long> Srt(const Title& title, const Language& language,
                                      const std::string& seed, const std::string& part) {
    std::vector<std::string> lines{"[" + title.name + " (" + std::to_string(title.year) + ")" +
                                   part + "]"};
    lines.insert(lines.end(), language.phrases.begin(), language.phrases.end());
    long long start = 2000;
    long long end = start;
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string n = std::to_string(k + 1);
        end = start + 1500 + static_cast<long long>(Number(seed + " " + n + " len") % 2500);
        if (k > 0)
            text += "\r\n";
        text += n + "\r\n" + Clock(start) + " --> " + Clock(end) + "\r\n" + lines[k] + "\r\n";
        start = end + 240000 + static_cast<long long>(Number(seed + " " + n + " gap") % 1200000);
    }
    return {text, end / 1000};
}

std::string LowerWords(std::string_view text) {
    std::string out;
    for (unsigned char c : text)
        if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
    return out;
}

// How uploaders name their files, as the REST face answers them: by the
// release, with a language tag, after the title, after the rip, or with a
// site's name. Never with the subtitle format's extension.
std::string RestName(const Release& release, const Title& title, const Language& language,
                     const std::string& seed, int cd, int cds) {
    const std::string name(release.name);
    if (cds > 1)
        return name + ".cd" + std::to_string(cd);
    const auto dash = name.rfind('-');
    switch (Number(seed + " name") % 7) {
    case 1:
        return name + "." + std::string(language.iso639);
    case 2:
        return name + "." + std::string(language.code);
    case 3:
        return title.nameEng + ".Full - " + std::string(language.name);
    case 4: {
        std::string group = dash == std::string::npos ? "rip" : name.substr(dash + 1);
        std::transform(group.begin(), group.end(), group.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::string quality = HasWord(name, "1080p")  ? "1080p"
                                    : HasWord(name, "720p") ? "720p"
                                                            : "dvd";
        return group.substr(0, 4) + "-" + LowerWords(title.nameEng) + "-" + quality + ".idx.mkv";
    }
    case 5: {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower + ".www.example.com";
    }
    case 6: {
        std::string upper(language.iso639);
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return title.nameEng + " (" + upper + "-" + std::to_string(title.year) + ")";
    }
    default:
        return name;
    }
}

std::string Utc(std::time_t at, const char* format) {
    std::tm tm{};
    gmtime_r(&at, &tm);
    char text[40];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

const DemoSample* SampleNamed(std::string_view name, const std::vector<DemoSample>& samples) {
    for (const auto& s : samples)
        if (s.name == name)
            return &s;
    return nullptr;
}

// The movie hash and byte size a release's subtitles were matched to.
std::pair<std::string, std::size_t> Identity(const Release& release,
                                             const std::vector<DemoSample>& samples) {
    const DemoSample* sample =
        SampleNamed(release.hashOf.empty() ? release.sample : release.hashOf, samples);
    if (sample != nullptr)
        return {DemoMovieHash(DemoSampleBytes(*sample)), sample->size};
    const std::string name(release.name);
    return {Hex(Number("hash " + name), 16),
            700000000 + static_cast<std::size_t>(Number("size " + name) % 4000000000ULL)};
}

std::string Padded(std::int64_t imdb) {
    char text[24];
    std::snprintf(text, sizeof text, "%07lld", static_cast<long long>(imdb));
    return imdb == 0 ? "0" : text;
}

} // namespace

std::vector<DemoSample> DemoSamples() {
    std::vector<DemoSample> samples;
    for (const auto& title : Titles())
        for (const auto& release : title.releases)
            if (!release.sample.empty())
                samples.push_back({std::string(release.sample), release.sampleSize});
    return samples;
}

std::string DemoSampleBytes(const DemoSample& sample) {
    std::uint64_t state =
        Number("quenmark demo sample " + sample.name + " " + std::to_string(sample.size));
    std::string bytes(sample.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        state += 0x9e3779b97f4a7c15ULL; // splitmix64
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
            bytes[i + k] = static_cast<char>((z >> (8 * k)) & 0xff);
    }
    return bytes;
}

std::string DemoMovieHash(std::string_view data) {
    constexpr std::size_t kChunk = 65536;
    std::uint64_t total = data.size();
    unsigned char buffer[8] = {};
    for (const std::size_t start :
         {std::size_t{0}, data.size() > kChunk ? data.size() - kChunk : 0}) {
        const std::string_view window = data.substr(start, kChunk);
        for (std::size_t pos = 0; pos < window.size(); pos += 8) {
            const std::size_t n = std::min<std::size_t>(8, window.size() - pos);
            std::copy_n(window.data() + pos, n, buffer);
            std::uint64_t word = 0;
            for (int k = 7; k >= 0; --k)
                word = (word << 8) | buffer[k];
            total += word;
        }
    }
    return Hex(total, 16);
}

DemoCatalogue MakeDemoCatalogue() {
    const std::vector<DemoSample> samples = DemoSamples();
    DemoCatalogue out;
    int n = 0; // subtitles so far; the files of one subtitle share its number
    const auto& titles = Titles();
    for (std::size_t ti = 0; ti < titles.size(); ++ti) {
        const Title& title = titles[ti];
        for (std::size_t ri = 0; ri < title.releases.size(); ++ri) {
            const Release& release = title.releases[ri];
            const auto [movieHash, byteSize] = Identity(release, samples);
            const std::string rel(release.name);
            const auto dash = rel.rfind('-');
            for (const auto& pair : Split(release.subs, ' ')) {
                const auto colon = pair.find(':');
                const Language& language = LanguageOf(pair.substr(0, colon));
                std::string downloads = pair.substr(colon + 1);
                int cds = 1;
                if (const auto x = downloads.find('x'); x != std::string::npos) {
                    cds = std::stoi(downloads.substr(x + 1));
                    downloads.resize(x);
                }
                const std::string seed =
                    rel + " " + std::string(language.code) + " " + std::to_string(n);
                const int idSubtitle = 3700000 + n * 1373;
                const std::string nick(Number(seed + " nick") % 3 ? language.nicknames.front()
                                                                  : language.nicknames.back());
                const std::array<std::string_view, 4> ranks{"trusted", "", "platinum member", ""};
                const std::string rank(ranks[Number(seed + " rank") % 4]);
                const bool rated = Number(seed + " rated") % 3 == 0;
                const std::time_t added =
                    1136073600 +
                    static_cast<std::time_t>(Number(seed + " added") % (17 * 365 * 86400ULL));
                const bool hearingImpaired = Number(seed + " hi") % 7 == 0;
                const bool hd = HasWord(rel, "720p") || HasWord(rel, "1080p");
                const std::string fps = HasWord(rel, "BluRay") ? "23.976" : "25.000";

                RestSubtitle r;
                r.subtitle_id = std::to_string(idSubtitle);
                r.language = std::string(language.rest);
                r.download_count = std::stoll(downloads);
                r.hearing_impaired = hearingImpaired;
                r.hd = hd;
                r.fps = std::stod(fps);
                r.ratings = rated ? 6.0 + static_cast<double>(Number(seed + " rating") % 5) : 0.0;
                r.from_trusted = rank == "trusted";
                r.upload_date = Utc(added, "%Y-%m-%dT%H:%M:%SZ");
                r.release = rel;
                r.uploader_name = nick;
                r.feature_type = title.episode ? "Episode" : "Movie";
                r.year = title.year;
                r.title = title.episode ? title.episodeTitle : title.name;
                r.imdb_id = title.imdb;
                r.season_number = title.season;
                r.episode_number = title.number;
                r.parent_title = title.series;
                r.parent_imdb_id = title.parent;
                r.moviehash = movieHash;

                for (int cd = 1; cd <= cds; ++cd) {
                    const std::string part =
                        cds > 1 ? " CD " + std::to_string(cd) + "/" + std::to_string(cds) : "";
                    const auto [text, lastSecond] = Srt(title, language, seed + part, part);
                    const std::int64_t idFile = 1951000000LL + n * 7919LL + cd - 1;
                    r.files.push_back(
                        {idFile, RestName(release, title, language, seed, cd, cds), cd, text});

                    Subtitle s;
                    s.MovieName = title.name;
                    s.MovieYear = std::to_string(title.year);
                    s.ISO639 = std::string(language.iso639);
                    s.SubDownloadsCnt = downloads;
                    s.IDMovieImdb = Padded(title.imdb);
                    s.MovieReleaseName = rel;
                    s.FileBytes = text;
                    const std::string fileName =
                        rel + (cds > 1 ? ".cd" + std::to_string(cd) : "") +
                        (language.code == "eng" ? "" : "." + std::string(language.iso639)) + ".srt";
                    s.Others = {
                        {"IDSubMovieFile", std::to_string(5100000 + ti * 10 + ri)},
                        {"MovieHash", movieHash},
                        {"MovieByteSize", std::to_string(byteSize)},
                        {"MovieTimeMS", "0"},
                        {"IDSubtitleFile", std::to_string(idFile)},
                        {"SubFileName", fileName},
                        {"SubActualCD", std::to_string(cd)},
                        {"SubSize", std::to_string(text.size())},
                        {"SubHash", Hex(Number(text), 16) + Hex(Number(text + " "), 16)},
                        {"SubLastTS", Clock(lastSecond * 1000).substr(0, 8)},
                        {"SubTSGroup", "1"},
                        {"InfoReleaseGroup", dash == std::string::npos ? "" : rel.substr(dash + 1)},
                        {"InfoFormat", HasWord(rel, "BluRay")   ? "BluRay"
                                       : HasWord(rel, "DVDRip") ? "DVDRip"
                                       : HasWord(rel, "WEBRip") ? "WEBRip"
                                                                : ""},
                        {"IDSubtitle", std::to_string(idSubtitle)},
                        {"UserID", std::to_string(100000 + Number("user " + nick) % 900000)},
                        {"SubLanguageID", std::string(language.code)},
                        {"SubSumCD", std::to_string(cds)},
                        {"SubAuthorComment", ""},
                        {"SubAddDate", Utc(added, "%Y-%m-%d %H:%M:%S")},
                        {"SubRating",
                         rated ? std::to_string(6 + Number(seed + " rating") % 5) + ".0" : "0.0"},
                        {"SubSumVotes",
                         rated ? std::to_string(1 + Number(seed + " votes") % 12) : "0"},
                        {"MovieFPS", fps},
                        {"IDMovie", std::to_string(20000 + ti * 37)},
                        {"MovieNameEng", title.nameEng},
                        {"MovieImdbRating", title.rating},
                        {"UserNickName", nick},
                        {"LanguageName", std::string(language.name)},
                        {"SubComments", std::to_string(Number(seed + " comments") % 9)},
                        {"SubHearingImpaired", hearingImpaired ? "1" : "0"},
                        {"UserRank", rank},
                        {"SeriesSeason", std::to_string(title.season)},
                        {"SeriesEpisode", std::to_string(title.number)},
                        {"MovieKind", title.episode ? "episode" : "movie"},
                        {"SubHD", hd ? "1" : "0"},
                        {"SeriesIMDBParent", Padded(title.parent)},
                        {"SubEncoding", "UTF-8"},
                        {"SubFromTrusted", rank == "trusted" ? "1" : "0"},
                        {"SubTSGroupHash", Hex(Number(rel), 16) + Hex(Number(rel + " "), 16)},
                    };
                    out.xmlRpc.push_back(std::move(s));
                }
                out.rest.push_back(std::move(r));
                ++n;
            }
        }
    }
    return out;
}

std::vector<std::string> WriteDemoSamples(const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (const DemoSample& sample : DemoSamples()) {
        const std::string path = (std::filesystem::path(folder) / sample.name).string();
        const std::string bytes = DemoSampleBytes(sample);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            bool same = S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size();
            if (same) {
                std::ifstream in(path, std::ios::binary);
                same = std::string(std::istreambuf_iterator<char>(in), {}) == bytes;
            }
            if (!same)
                throw std::runtime_error("refusing to overwrite " + path +
                                         ": it exists and is not the demo sample");
        } else {
            // Exclusive create: never follows a link planted at that name.
            const int fd =
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0)
                throw std::runtime_error("cannot create " + path);
            std::size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) {
                    ::close(fd);
                    throw std::runtime_error("cannot write " + path);
                }
                done += static_cast<std::size_t>(n);
            }
            if (::close(fd) != 0)
                throw std::runtime_error("cannot write " + path);
        }
        paths.push_back(path);
    }
    return paths;
}

} // namespace quenmark::test
