// The name a saved subtitle gets, whatever the service calls it; which row of
// a subtitle in several files a movie gets; and the answers the real service
// sent, searched and downloaded over loopback.
#include "workflow/Download.h"

#include "platform/IniFile.h"
#include "rest/RestService.h"
#include "tests/service/LocalService.h"
#include "tests/support/TempDir.h"
#include "workflow/Search.h"
#include "workflow/ServiceChoice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace quenmark {
namespace {

namespace fs = std::filesystem;
using test::LocalService;

// The three functions judge the same text by different rules. SubtitleExtension answers an empty
// string for what it doesn't know, while DownloadFormat falls back to srt, so a request has a
// format whatever the setting holds. "webvtt" shows the two vocabularies: the service's format is
// webvtt, the file's ending is vtt. "ass" may end a saved name but can't be asked for, so its
// format is srt and its converted extension is empty.
TEST(SubtitleNames, OnlySubtitleExtensionsAndTheServicesFormats) {
    const struct {
        const char* text;
        const char* extension; // SubtitleExtension
        const char* format;    // DownloadFormat, as a setting
        const char* converted; // ConvertedExtension of "name.<text>"
    } cases[] = {
        {"srt", "srt", "srt", "srt"},
        {"SRT", "srt", "srt", "srt"},
        {"webvtt", "vtt", "webvtt", "vtt"},
        {"vtt", "vtt", "webvtt", "vtt"},
        {"sub", "sub", "sub", "sub"},
        {"ass", "ass", "srt", ""},
        {"dfxp", "dfxp", "dfxp", "dfxp"},
        {"txt", "txt", "txt", "txt"},
        {"mkv", "", "srt", ""},
        {"com", "", "srt", ""},
        {"cd2", "", "srt", ""},
        {"eng", "", "srt", ""},
        {"", "", "srt", ""},
        {"s/r", "", "srt", ""},
        {" mpl ", "", "mpl", ""},
    };
    // " mpl " tells the functions apart once more: DownloadFormat trims blanks as befits a
    // setting, SubtitleExtension takes the text as it stands and refuses it.
    for (const auto& c : cases) {
        EXPECT_EQ(SubtitleExtension(c.text), c.extension) << c.text;
        EXPECT_EQ(DownloadFormat(c.text), c.format) << c.text;
        // ConvertedExtension gets a whole file name here. For the empty text that name is
        // "Man.of.Steel.", whose closing dot has nothing after it and must give an empty answer.
        EXPECT_EQ(ConvertedExtension(std::string("Man.of.Steel.") + c.text), c.converted) << c.text;
    }
    EXPECT_EQ(ConvertedExtension("no extension"), "");
    // Each listed extension must map to itself, or a name saved under it would not be recognised
    // as a subtitle later.
    for (const std::string_view extension : SubtitleExtensions())
        EXPECT_EQ(SubtitleExtension(extension), extension);
}

// Names the REST service sends (no extension, or misleading dot-parts) and
// bad formats from either service: the saved name and the save dialog's
// offer both end in a subtitle extension.
TEST(SubtitleNames, TheNameEndsInTheFormatAskedForOrTheRowsOwn) {
    // The language is fixed, so each expected name below carries ".de". With `hi` set, ".hi"
    // follows the language and stands before the extension.
    const auto row = [](std::string fileName, std::string format, bool hi = false) {
        DownloadRequest r;
        r.ISO639 = "de";
        r.SubFileName = std::move(fileName);
        r.SubFormat = std::move(format);
        r.SubHearingImpaired = hi;
        return r;
    };
    // Nothing is created under this path; the expected names come from its text alone. The movie's
    // ".mkv" is dropped before the language and extension are added.
    const fs::path movie = "/films/Man.of.Steel.2013.mkv";
    // `saved` is built from the movie's name and `offered` from the row's, but both must end in
    // the same extension. A row whose own format is a subtitle extension keeps it: "ssa" stays ssa
    // though srt was wanted. "exe" is none, so that row falls back to srt, as does the wanted
    // "bogus".
    const struct {
        DownloadRequest row;
        const char* wanted;
        const char* saved;
        const char* offered;
    } cases[] = {
        {row("Man of Steel.Full - German", ""), "srt", "Man.of.Steel.2013.de.srt",
         "Man.of.Steel.Full.German.de.srt"},
        {row("exq-manofsteel-1080p.idx.mkv", ""), "srt", "Man.of.Steel.2013.de.srt",
         "exq-manofsteel-1080p.idx.mkv.de.srt"},
        {row("Man.of.Steel.2013.720p.german", ""), "webvtt", "Man.of.Steel.2013.de.vtt",
         "Man.of.Steel.2013.720p.german.de.vtt"},
        {row("Movie.en.cd2", "", true), "sub", "Man.of.Steel.2013.de.hi.sub",
         "Movie.en.cd2.de.hi.sub"},
        {row("Movie.en.srt", ""), "dfxp", "Man.of.Steel.2013.de.dfxp", "Movie.en.de.dfxp"},
        {row("x.ssa", "ssa"), "srt", "Man.of.Steel.2013.de.ssa", "x.de.ssa"},
        {row("x.exe", "exe"), "srt", "Man.of.Steel.2013.de.srt", "x.exe.de.srt"},
        {row("../../", ""), "bogus", "Man.of.Steel.2013.de.srt", "subtitle.de.srt"},
        // A file dialog reads a quoted text as a list of names; a shell splits at blanks.
        {row("\"Bonanza\" Death on Sun Mountain.Full - English", ""), "srt",
         "Man.of.Steel.2013.de.srt", "Bonanza.Death.on.Sun.Mountain.Full.English.de.srt"},
        {row("-rf *; $(x) `y` 'z' <a|b> & c!.DE", "", true), "srt", "Man.of.Steel.2013.de.hi.srt",
         "rf.x.y.z.a.b.c.DE.hi.srt"},
        {row("Le_Cercle rouge (1970) — été.srt", ""), "srt", "Man.of.Steel.2013.de.srt",
         "Le_Cercle.rouge.1970.—.été.de.srt"},
    };
    // In the offered name only a real subtitle ending is cut: "Movie.en.srt" wanted as dfxp
    // becomes "Movie.en.de.dfxp", while "x.exe" keeps its ending and becomes "x.exe.de.srt". When
    // nothing usable is left, as with "../../", the stem is "subtitle".
    for (const auto& c : cases) {
        EXPECT_EQ(MovieSubtitlePath(movie, c.row, c.wanted), fs::path("/films") / c.saved)
            << c.row.SubFileName;
        EXPECT_EQ(SuggestedFileName(c.row, c.wanted), c.offered) << c.row.SubFileName;
    }
    // The limit holds for the finished name, with language and extension counted in. 400 letters
    // must therefore give exactly the limit, not the limit plus ".de.srt".
    EXPECT_EQ(SuggestedFileName(row(std::string(400, 'x'), "")).size(), kMaxFileNameBytes);
}

// A name typed in the save dialog without a subtitle extension gets the
// format's; one with an extension keeps it.
TEST(SubtitleNames, ANameTypedWithoutASubtitleExtensionGetsTheFormats) {
    // The row's own format outranks the "srt" passed in the calls below, which is why the expected
    // names end in ".sub".
    DownloadRequest row;
    row.SubFormat = "sub";
    // ".Death" is not a subtitle extension, so the ending is added after it rather than put in its
    // place. A closing dot is not doubled, and a typed "VTT" keeps its capitals.
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"/home/u/Bonanza", "/home/u/Bonanza.sub"},
        {"/home/u/Bonanza.Death", "/home/u/Bonanza.Death.sub"},
        {"/home/u/Bonanza.", "/home/u/Bonanza.sub"},
        {"/home/u/mine.srt", "/home/u/mine.srt"},
        {"/home/u/mine.VTT", "/home/u/mine.VTT"},
        {"/home/u/mine.txt", "/home/u/mine.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithSubtitleExtension(c.typed, row, "srt"), fs::path(c.saved)) << c.typed;
}

// The writer shortens a long movie's subtitle name; finding it again uses
// the same name, so a second fetch skips the movie.
TEST(SubtitleNames, ALongMovieNameIsFoundUnderTheShortenedName) {
    const test::TempDir dir;
    // 250 letters plus ".mkv" make 254 bytes, which still fits the usual limit of 255 for a file
    // name. With ".en.hi.srt" instead, the subtitle would need 260 and has to be shortened.
    const std::string stem(250, 'm');
    const fs::path movie = dir.Write(stem + ".mkv", "movie");
    DownloadRequest row;
    row.ISO639 = "en";
    row.SubHearingImpaired = true;
    // This only works out the name. The lookup two lines down finds nothing until the test writes
    // the file itself.
    const fs::path saved = MovieSubtitlePath(movie, row);
    EXPECT_EQ(saved.filename().string().size(), kMaxFileNameBytes);
    EXPECT_FALSE(ExistingSubtitle(movie, "en"));
    dir.Write(saved.filename().string(), "1\n");
    EXPECT_EQ(ExistingSubtitle(movie, "en"), saved);
    // Shortening must leave the language part whole, or this lookup would take the English file
    // for a Hungarian one.
    EXPECT_FALSE(ExistingSubtitle(movie, "hu"));
    // Any subtitle extension counts, a video or a stray name does not.
    const fs::path short1 = dir.Write("Heat.avi", "movie");
    // Both names have the right stem and language, so the extension alone must rule them out.
    dir.Write("Heat.de.mkv", "x");
    dir.Write("Heat.de.cd2", "x");
    EXPECT_FALSE(ExistingSubtitle(short1, "de"));
    // ass is never asked for as a format, yet a file the user already has with that ending counts
    // as a subtitle.
    dir.Write("Heat.de.ass", "x");
    EXPECT_EQ(ExistingSubtitle(short1, "de"), dir.Path() / "Heat.de.ass");
}

// The order of choice these cases fix: a hash match comes first, then a subtitle in one file, then
// the first file of a set. A later file of a set loses even with a hash match, since one movie
// file can't use it alone.
TEST(SubtitleRows, OneMovieFileGetsASubtitleOfOneFileAndNeverFileTwoOfASet) {
    // `sum` is how many files the subtitle has and `actual` which of them this row is, so 2, 1 is
    // the first of two. Rows with the same `subtitle` belong together.
    const auto row = [](std::string subtitle, std::string file, std::int64_t sum,
                        std::int64_t actual, std::int64_t count, std::string matched = "") {
        AnswerRow r;
        r.request.ISO639 = "en";
        r.request.IDSubtitleFile = std::move(file);
        r.IDSubtitle = std::move(subtitle);
        r.SubSumCD = sum;
        r.SubActualCD = actual;
        r.SubDownloadsCnt = count;
        r.MatchedBy = std::move(matched);
        return r;
    };
    // In the first case rows 0 and 1 are the two halves of subtitle 1 with 9000 downloads each.
    // Row 2 has only 10 but is complete in one file, so index 2 wins.
    const struct {
        const char* what;
        std::vector<AnswerRow> rows;
        // An index into `rows`, not a file id.
        std::optional<std::size_t> best;
    } cases[] = {
        {"one file beats a more downloaded set",
         {row("1", "11", 2, 1, 9000), row("1", "12", 2, 2, 9000), row("2", "21", 1, 1, 10)},
         2u},
        {"only sets: their first file", {row("1", "12", 2, 2, 9000), row("1", "11", 2, 1, 10)}, 1u},
        {"versions all cd 1: the first listed",
         {row("1", "11", 1, 1, 50), row("1", "12", 1, 1, 50), row("1", "13", 1, 1, 50)},
         0u},
        {"a hash match still comes first",
         {row("1", "11", 2, 1, 10, "moviehash"), row("2", "21", 1, 1, 9000)},
         0u},
        {"file two of a hash-matched set never",
         {row("1", "12", 2, 2, 10, "moviehash"), row("2", "21", 1, 1, 9000)},
         1u},
        {"the same file twice is one file",
         {row("1", "11", 1, 1, 10), row("1", "11", 1, 1, 10), row("2", "21", 1, 1, 5)},
         0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BestRow(c.rows, "en", false, false), c.best) << c.what;
}

RestServiceOptions Options(const LocalService& service, std::string format = "srt") {
    RestServiceOptions options;
    options.endpoint = service.RestEndpoint();
    options.apiKey = "quenmark-test-key";
    options.userAgent = "Quenmark v1.0";
    options.subFormat = std::move(format);
    return options;
}

using test::ReadFile;

// The recorded German answer for Man of Steel, searched and each file
// downloaded through its own link: every name ends in the format asked for
// and the service was asked for it.
TEST(SubtitleRows, RecordedAnswersDownloadEachFileUnderASubtitleName) {
    test::RestConfig config;
    config.subtitles = test::RecordedRestSubtitles("subtitles_imdb_id-770828_languages-de.json");
    // A subtitle in three files, as the service lists them (one page url).
    test::RestSubtitle set = config.subtitles.front();
    set.rawItem.reset();
    set.subtitle_id = "7777";
    // Each file has its own text, so the test can tell from the saved bytes that a link led to the
    // right file and not just to the right subtitle.
    set.files = {{9001, "Man.of.Steel.cd1", 1, "one\n"},
                 {9002, "Man.of.Steel.cd2", 2, "two\n"},
                 {9003, "Man.of.Steel.cd3", 3, "three\n"}};
    config.subtitles.push_back(set);
    // The test doesn't log in, so this allowance must cover all downloads of one round: nine rows
    // and then one beside the movie, ten in all.
    config.anonymousAllowedDownloads = 20;
    for (const char* format : {"srt", "webvtt"}) {
        // A new service for each format starts with an empty request list, so the count of
        // download requests below covers this round only.
        LocalService service;
        service.ConfigureRest(config);
        RestService rest(Options(service, format));
        const CallResult found = rest.SearchByImdbId("ger", 770828);
        ASSERT_TRUE(found.Ok()) << found.Failure().Sentence();
        const auto rows = ReadAnswerRows(found.Document());
        // Three of the nine rows are the files of the set added above.
        ASSERT_EQ(rows.size(), 9u);

        const test::TempDir dir;
        std::set<std::string> names;
        for (const AnswerRow& row : rows) {
            // The page's link for this file leads to this file's row.
            const auto linked = RowForLink(rows, row.request.ZipDownloadLink);
            ASSERT_TRUE(linked);
            EXPECT_EQ(linked->IDSubtitleFile, row.request.IDSubtitleFile);
            DownloadTarget target;
            target.format = format;
            // Stands in for a user who accepts the offered name unchanged, so the name on disk is
            // the one the code suggested.
            target.dialog = [&](const std::string& name) {
                return std::optional<fs::path>(dir.Path() / name);
            };
            const DownloadOutcome saved = DownloadSubtitle(rest, *linked, target);
            ASSERT_EQ(saved.status, DownloadStatus::Saved) << saved.Notice();
            names.insert(saved.path.filename().string());
            // The format and the ending differ for webvtt, which must be saved as ".vtt".
            EXPECT_EQ(saved.path.extension(), std::string(".") + SubtitleExtension(format));
        }
        // A set holds equal names once, so matching sizes mean that no two rows were given the
        // same name and none overwrote another.
        EXPECT_EQ(names.size(), rows.size());
        // The misleading ".idx.mkv" stays inside the name, and the hearing-impaired mark comes
        // before the real extension.
        EXPECT_TRUE(names.contains(std::string("exq-manofsteel-1080p.idx.mkv.de.hi.") +
                                   SubtitleExtension(format)));
        EXPECT_EQ(ReadFile(dir.Path() /
                           (std::string("Man.of.Steel.cd2.de.") + SubtitleExtension(format))),
                  "two\n");
        std::size_t asked = 0;
        for (const auto& request : service.RestRequests())
            if (request.Path() == "/api/v1/download") {
                // The search is for exact text, so it relies on the body having no blank after the
                // colon.
                EXPECT_NE(request.body.find(std::string("\"sub_format\":\"") + format + "\""),
                          std::string::npos)
                    << request.body;
                ++asked;
            }
        // Counted before the download beside the movie, which would add one more.
        EXPECT_EQ(asked, rows.size());

        // Beside a movie: the set's first file, named for players.
        const fs::path movie = dir.Write("Man.of.Steel.2013.mkv", "movie");
        // The search asked for "ger", but the rows carry the two-letter code, so the choice is
        // made with "de".
        const auto best = BestRow(rows, "de", false, false);
        ASSERT_TRUE(best);
        // 9002 and 9003 are the second and third file of the set. Which of the other rows wins is
        // left open.
        EXPECT_NE(rows[*best].request.IDSubtitleFile, "9002");
        EXPECT_NE(rows[*best].request.IDSubtitleFile, "9003");
        // With a movie and no dialog the name comes from the movie, not from the row.
        DownloadTarget beside;
        beside.movie = movie;
        beside.format = format;
        const DownloadOutcome saved = DownloadSubtitle(rest, rows[*best].request, beside);
        ASSERT_EQ(saved.status, DownloadStatus::Saved) << saved.Notice();
        EXPECT_EQ(saved.path.filename().string(),
                  std::string("Man.of.Steel.2013.de.") + SubtitleExtension(format));
        EXPECT_EQ(ExistingSubtitle(movie, "de"), saved.path);
    }
}

// The setting: SubFormat= in config.ini, as the service's format.
TEST(SubtitleNames, TheSubFormatSetting) {
    const test::TempDir dir;
    // The setting is cleaned as DownloadFormat does it: blanks and capitals don't matter, vtt
    // becomes webvtt, and an absent or unknown value gives srt.
    for (const auto& [text, format] :
         std::vector<std::pair<std::string, std::string>>{{"", "srt"},
                                                          {"SubFormat=vtt\n", "webvtt"},
                                                          {"SubFormat= SUB\n", "sub"},
                                                          {"SubFormat=exe\n", "srt"}}) {
        // The same file is rewritten each round, so a new TIniFile has to read it each time.
        const fs::path ini = dir.Write("config.ini", "[config]\n" + text);
        EXPECT_EQ(ReadServiceSettings(TIniFile(ini)).subFormat, format) << text;
    }
}

} // namespace
} // namespace quenmark
