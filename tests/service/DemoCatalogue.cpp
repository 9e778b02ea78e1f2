/*
 * Generates a repeatable subtitle catalogue and the sample movie files that belong to it.
 * MakeDemoCatalogue walks the title table, and for each language entry of a release fills one REST
 * record and one XML-RPC record per CD from the same values, so the two faces agree. Whatever the
 * table does not give is drawn from Number, a hash of a seed text, and neither the clock nor a
 * random source is used. DemoSamples, DemoSampleBytes and DemoMovieHash tie the releases to real
 * bytes, which WriteDemoSamples puts on disk. Changing a seed text or the hash therefore changes
 * the data everywhere it is used.
 */
#include "tests/service/DemoCatalogue.h"

#include "tests/service/DemoTitles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include <fcntl.h>
#include <iconv.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenmark::test {

namespace {

// A stable pseudo-random number for a piece of text (FNV-1a, then mixed).
std::uint64_t Number(std::string_view text) {
    // Unsigned arithmetic wraps modulo 2^64, which the hash depends on.
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ULL;
    // Callers mostly take a small remainder of the result; these shifts and multiplications carry
    // the high bits down so that similar seeds still give unrelated remainders.
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

// Writes the most significant digit first and pads with zeros. The "% 16" keeps the shift below
// 64, beyond which it would be undefined.
std::string Hex(std::uint64_t value, int digits) {
    std::string out;
    for (int i = 0; i < digits; ++i)
        out += "0123456789abcdef"[(value >> (4 * ((digits - 1 - i) % 16))) & 15];
    return out;
}

// Gives SubRip's time form, with a comma before the milliseconds: 3661500 becomes "01:01:01,500".
// Hours are not wrapped at 24.
std::string Clock(long long ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

// Empty pieces are left out, so doubled, leading or trailing separators do no harm: "a..b" split
// on "." gives "a" and "b". The min turns npos into the end of the text, which ends the loop after
// the last piece.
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

// Matches whole words, with case, between dots and spaces only. A hyphen does not separate, so
// "BluRay-GRP" is one word and does not count as "BluRay".
bool HasWord(std::string_view release, std::string_view word) {
    for (const auto& part : Split(release, '.'))
        for (const auto& w : Split(part, ' '))
            if (w == word)
                return true;
    return false;
}

// `text` in Windows-1250, or nullopt when it holds a character the code
// page lacks.
std::optional<std::string> Cp1250(const std::string& text) {
    struct Closer {
        void operator()(iconv_t cd) const { iconv_close(cd); }
    };
    const std::unique_ptr<std::remove_pointer_t<iconv_t>, Closer> cd(iconv_open("CP1250", "UTF-8"));
    if (cd.get() == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("demo catalogue: no CP1250 converter");
    // iconv takes pointers to non-const text and moves them along, so it works on a copy.
    std::string in = text;
    std::string out(text.size() * 2 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size();
    std::size_t room = out.size();
    // Any failed conversion ends here, invalid UTF-8 as well as a character outside the code page;
    // partial output is not returned.
    if (iconv(cd.get(), &from, &left, &to, &room) == static_cast<std::size_t>(-1))
        return std::nullopt;
    // iconv has counted `room` down to the bytes left unused, so the difference is what it wrote.
    out.resize(out.size() - room);
    return out;
}

// Returns the digest as 32 lower-case hex digits, two for each of its 16 bytes.
std::string Md5(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex +=
            std::string(1, "0123456789abcdef"[digest[i] >> 4]) + "0123456789abcdef"[digest[i] & 15];
    return hex;
}

// A short subtitle file: a title card, then the language's lines.
std::pair<std::string, long long> Srt(const DemoTitle& title, const DemoLanguage& language,
                                      const std::string& seed, const std::string& part,
                                      bool codePage) {
    // The code page may not hold the original title; the English one then.
    const std::string& name = codePage && !Cp1250(title.name) ? title.nameEng : title.name;
    std::vector<std::string> lines{"[" + name + " (" + std::to_string(title.year) + ")" + part +
                                   "]"};
    lines.insert(lines.end(), language.phrases.begin(), language.phrases.end());
    // The first cue starts at two seconds, in milliseconds like all the times here.
    long long start = 2000;
    long long end = start;
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string n = std::to_string(k + 1);
        // A cue stays up for 1500 to 3999 ms, depending on the seed and its number.
        end = start + 1500 + static_cast<long long>(Number(seed + " " + n + " len") % 2500);
        // SubRip needs a blank line between cues; adding it before each cue but the first leaves
        // none at the end.
        if (k > 0)
            text += "\r\n";
        text += n + "\r\n" + Clock(start) + " --> " + Clock(end) + "\r\n" + lines[k] + "\r\n";
        // The next cue follows 240000 to 1439999 ms later, so a few lines spread over the length
        // of a film.
        start = end + 240000 + static_cast<long long>(Number(seed + " " + n + " gap") % 1200000);
    }
    // The second value is the end of the last cue in whole seconds, rounded down;
    // MakeDemoCatalogue turns it into SubLastTS.
    return {text, end / 1000};
}

// Keeps letters and digits only and joins them: "Night of the Living Dead" becomes
// "nightofthelivingdead". The unsigned char matters, as isalnum and tolower are undefined for
// negative values.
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
std::string RestName(const DemoRelease& release, const DemoTitle& title,
                     const DemoLanguage& language, const std::string& seed, int cd, int cds) {
    const std::string name(release.name);
    // Files of a set always take the plain release name with a CD number, so they differ from one
    // another; the varied styles below are for single files.
    if (cds > 1)
        return name + ".cd" + std::to_string(cd);
    const auto dash = name.rfind('-');
    // The seed fixes the style, so a subtitle keeps its name from run to run. Remainder 0 has no
    // case and takes the default, the release name alone.
    switch (Number(seed + " name") % 7) {
    case 1:
        return name + "." + std::string(language.iso639);
    case 2:
        return name + "." + std::string(language.code);
    case 3:
        return title.nameEng + ".Full - " + std::string(language.name);
    case 4: {
        // The group is whatever follows the last hyphen, cut to four characters below:
        // "Some.Film.1080p.BluRay-GROUP" for the title "Some Film" gives
        // "grou-somefilm-1080p.idx.mkv".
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

// Uses gmtime_r so that the result does not depend on the machine's time zone. The buffer holds 39
// characters; both formats in use need at most 20.
std::string Utc(std::time_t at, const char* format) {
    std::tm tm{};
    gmtime_r(&at, &tm);
    char text[40];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// The pointer goes into the caller's vector and is good only while that vector lives unchanged;
// nullptr means no sample has the name.
const DemoSample* SampleNamed(std::string_view name, const std::vector<DemoSample>& samples) {
    for (const auto& s : samples)
        if (s.name == name)
            return &s;
    return nullptr;
}

// The movie hash and byte size a release's subtitles were matched to.
std::pair<std::string, std::size_t> Identity(const DemoRelease& release,
                                             const std::vector<DemoSample>& samples) {
    // `hashOf` wins over the release's own sample, which lets a release carry the hash of another
    // one's file. With both empty nothing is found, as DemoSamples skips empty names.
    const DemoSample* sample =
        SampleNamed(release.hashOf.empty() ? release.sample : release.hashOf, samples);
    if (sample != nullptr)
        return {DemoMovieHash(DemoSampleBytes(*sample)), sample->size};
    const std::string name(release.name);
    // Without a sample both values are made up from the release name, so every subtitle of the
    // release shares them; the size lies between 700000000 and 4699999999.
    return {Hex(Number("hash " + name), 16),
            700000000 + static_cast<std::size_t>(Number("size " + name) % 4000000000ULL)};
}

// IMDb ids are padded to at least seven digits, 12345 becoming "0012345", while 0, used where
// there is no id, stays a plain "0".
std::string Padded(std::int64_t imdb) {
    char text[24];
    std::snprintf(text, sizeof text, "%07lld", static_cast<long long>(imdb));
    return imdb == 0 ? "0" : text;
}

} // namespace

// The list follows the title table, and releases without a sample name add nothing.
std::vector<DemoSample> DemoSamples() {
    std::vector<DemoSample> samples;
    for (const auto& title : DemoTitles())
        for (const auto& release : title.releases)
            if (!release.sample.empty())
                samples.push_back({std::string(release.sample), release.sampleSize});
    return samples;
}

std::string DemoSampleBytes(const DemoSample& sample) {
    // Name and size are the whole seed. Changing either gives different bytes and another movie
    // hash, and WriteDemoSamples will then refuse a file written from the old bytes under the same
    // name.
    std::uint64_t state =
        Number("quenmark demo sample " + sample.name + " " + std::to_string(sample.size));
    std::string bytes(sample.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        state += 0x9e3779b97f4a7c15ULL; // splitmix64
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // Each 64-bit word is laid down low byte first by shifting, so the bytes are the same on
        // any host; the second condition cuts the last word when the size is no multiple of 8.
        for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
            bytes[i + k] = static_cast<char>((z >> (8 * k)) & 0xff);
    }
    return bytes;
}

std::string DemoMovieHash(std::string_view data) {
    constexpr std::size_t kChunk = 65536;
    // The sum starts from the size and is meant to wrap modulo 2^64.
    std::uint64_t total = data.size();
    unsigned char buffer[8] = {};
    // With 64 KiB or less both windows start at 0 and the same bytes are added twice: a single
    // byte 01 gives 1 + 1 + 1 = 3, written "0000000000000003".
    for (const std::size_t start :
         {std::size_t{0}, data.size() > kChunk ? data.size() - kChunk : 0}) {
        const std::string_view window = data.substr(start, kChunk);
        for (std::size_t pos = 0; pos < window.size(); pos += 8) {
            const std::size_t n = std::min<std::size_t>(8, window.size() - pos);
            std::copy_n(window.data() + pos, n, buffer);
            std::uint64_t word = 0;
            // Going from the last byte down to the first builds a little-endian word whatever the
            // host's own order.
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
    const auto& titles = DemoTitles();
    for (std::size_t ti = 0; ti < titles.size(); ++ti) {
        const DemoTitle& title = titles[ti];
        for (std::size_t ri = 0; ri < title.releases.size(); ++ri) {
            const DemoRelease& release = title.releases[ri];
            const auto [movieHash, byteSize] = Identity(release, samples);
            const std::string rel(release.name);
            const auto dash = rel.rfind('-');
            // An entry reads "code:downloads" with an optional "x" and number of CDs, and entries
            // are separated by spaces.
            for (const auto& pair : Split(release.subs, ' ')) {
                const auto colon = pair.find(':');
                const DemoLanguage& language = DemoLanguageOf(pair.substr(0, colon));
                std::string downloads = pair.substr(colon + 1);
                int cds = 1;
                // For "eng:410x2" this leaves 2 in `cds` and "410" in `downloads`; without an "x"
                // there is one CD.
                if (const auto x = downloads.find('x'); x != std::string::npos) {
                    cds = std::stoi(downloads.substr(x + 1));
                    downloads.resize(x);
                }
                // Holding `n`, the seed differs even between two subtitles of one release in one
                // language. Inserting an entry in the table therefore shifts the ids and drawn
                // values of all later subtitles.
                const std::string seed =
                    rel + " " + std::string(language.code) + " " + std::to_string(n);
                const int idSubtitle = 3700000 + n * 1373;
                // Two remainders out of three choose the first nickname, the third the last; a
                // language with one nickname gets it either way.
                const std::string nick(Number(seed + " nick") % 3 ? language.nicknames.front()
                                                                  : language.nicknames.back());
                // The empty entries stand for users without a rank, and only "trusted" sets the
                // trusted flags of both faces.
                const std::array<std::string_view, 4> ranks{"trusted", "", "platinum member", ""};
                const std::string rank(ranks[Number(seed + " rank") % 4]);
                const bool rated = Number(seed + " rated") % 3 == 0;
                // Upload times fall within 17 * 365 days of a fixed start and not of the present,
                // so they never move between runs.
                const std::time_t added =
                    1136073600 +
                    static_cast<std::time_t>(Number(seed + " added") % (17 * 365 * 86400ULL));
                const bool hearingImpaired = Number(seed + " hi") % 7 == 0;
                const bool hd = HasWord(rel, "720p") || HasWord(rel, "1080p");
                const std::string fps = HasWord(rel, "BluRay") ? "23.976" : "25.000";
                // Some Central European files are stored in their old code page.
                const bool codePage =
                    language.code == "cze" ||
                    (language.code == "hun" && Number(seed + " encoding") % 2 == 0);

                // Filled once for the subtitle; the loop over CDs below only adds to its `files`.
                RestSubtitle r;
                r.subtitle_id = std::to_string(idSubtitle);
                r.language = std::string(language.rest);
                r.download_count = std::stoll(downloads);
                r.hearing_impaired = hearingImpaired;
                r.hd = hd;
                r.fps = std::stod(fps);
                // A rated subtitle gets 6 to 10. SubRating below draws from the same seed text, so
                // both faces show the same figure; changing one means changing the other.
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
                    // Empty for a single file, else for example " CD 1/2". It is shown on the
                    // title card and also extends the seed, so that each CD has its own cue times.
                    const std::string part =
                        cds > 1 ? " CD " + std::to_string(cd) + "/" + std::to_string(cds) : "";
                    const auto [text, lastSecond] =
                        Srt(title, language, seed + part, part, codePage);
                    // The XML-RPC face serves files as stored; the REST face as UTF-8.
                    const std::string stored = codePage ? *Cp1250(text) : text;
                    // The CDs of a subtitle have consecutive ids, and the step of 7919 keeps
                    // subtitles apart: the third one (n = 2) has 1951015838 for CD 1 and
                    // 1951015839 for CD 2. Both faces give out this id.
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
                    s.FileBytes = stored;
                    // English files carry no language tag; others do, placed after the CD number,
                    // as in ".cd1.hu.srt".
                    const std::string fileName =
                        rel + (cds > 1 ? ".cd" + std::to_string(cd) : "") +
                        (language.code == "eng" ? "" : "." + std::string(language.iso639)) + ".srt";
                    // SubSize and SubHash are taken from `stored`, the bytes in FileBytes, and not
                    // from the UTF-8 text, whose length and digest differ once a file is in the
                    // code page. UserID depends on the nickname alone, so one uploader keeps one
                    // id throughout. SubLastTS is cut to eight characters to drop the
                    // milliseconds.
                    s.Others = {
                        {"IDSubMovieFile", std::to_string(5100000 + ti * 10 + ri)},
                        {"MovieHash", movieHash},
                        {"MovieByteSize", std::to_string(byteSize)},
                        {"MovieTimeMS", "0"},
                        {"IDSubtitleFile", std::to_string(idFile)},
                        {"SubFileName", fileName},
                        {"SubActualCD", std::to_string(cd)},
                        {"SubSize", std::to_string(stored.size())},
                        {"SubHash", Md5(stored)},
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
                        {"SubEncoding", codePage ? "CP1250" : "UTF-8"},
                        {"SubFromTrusted", rank == "trusted" ? "1" : "0"},
                        {"SubTSGroupHash", Hex(Number(rel), 16) + Hex(Number(rel + " "), 16)},
                    };
                    out.xmlRpc.push_back(std::move(s));
                }
                // Added only now because its files are complete after the last CD, whereas the
                // XML-RPC records went in one by one.
                out.rest.push_back(std::move(r));
                // Counted per subtitle and after both records are built, as every id and seed
                // above uses the current value.
                ++n;
            }
        }
    }
    return out;
}

std::vector<std::string> WriteDemoSamples(const std::string& folder) {
    // A folder that already exists is no error, so the call can be repeated.
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (const DemoSample& sample : DemoSamples()) {
        const std::string path = (std::filesystem::path(folder) / sample.name).string();
        const std::string bytes = DemoSampleBytes(sample);
        struct stat st {};
        // lstat looks at the name itself, so a symbolic link there is seen as a link, fails the
        // regular-file test and is refused even if it points to the right bytes.
        if (::lstat(path.c_str(), &st) == 0) {
            bool same = S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size();
            // Contents are read only when type and size already match, which spares reading a
            // large movie that cannot be the sample.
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
            // write may take only part of the data, so the loop carries on from `done` until all
            // of it is out.
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                // Zero counts as failure too, otherwise the loop could spin without progress. The
                // descriptor is closed before the throw, since nothing else owns it.
                if (n <= 0) {
                    ::close(fd);
                    throw std::runtime_error("cannot write " + path);
                }
                done += static_cast<std::size_t>(n);
            }
            // Some file systems report a failed write only on close, so its result decides whether
            // the sample counts as written.
            if (::close(fd) != 0)
                throw std::runtime_error("cannot write " + path);
        }
        // Reached for files kept as well as files just written, so the result has one path per
        // sample in the order of DemoSamples.
        paths.push_back(path);
    }
    return paths;
}

} // namespace quenmark::test
