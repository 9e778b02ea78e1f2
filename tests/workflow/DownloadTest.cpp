/*
 * Tests the download step from its parts up to whole runs: file names, the quota message, the
 * choice of a row, then saving through the XML-RPC and REST clients. The whole runs talk to a
 * local service that is configured first, searched for a row, and made to fail where a case needs
 * it. They check the outcome together with what the folder holds and how many downloads were
 * spent, since a failed step must neither leave a partial file nor cost more than it should.
 * ScopedTimeZone pins the zone wherever a local time is compared.
 */
#include "workflow/Download.h"

#include "api/XmlRpcService.h"
#include "render/NativeRender.h"
#include "rest/RestService.h"
#include "tests/service/LocalService.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quenmark {
namespace {

namespace fs = std::filesystem;
using test::LocalService;

using test::FolderNames;
using test::ReadFile;

// Sets TZ while the object lives.
class ScopedTimeZone {
public:
    // tzset makes the C library take up the new zone at once; localtime_r, unlike localtime, need
    // not read TZ again by itself.
    explicit ScopedTimeZone(const char* zone) {
        // Copied into a string, because the setenv below may invalidate the pointer from getenv.
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty optional: TZ was not set, so the destructor removes it. That differs from TZ set to an
    // empty string.
    std::optional<std::string> previous_;
};

TEST(DownloadNames, HostileNamesBecomeOnePlainName) {
    const std::string longStem(300, 'a');
    // The rules in the table: the part after the last slash or backslash is kept, control bytes
    // go, dots and spaces are trimmed from both ends, and a name with nothing left is "". The
    // 300-letter stem is cut to 251, so that with ".srt" it makes 255 bytes and the extension
    // survives.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Movie.en.srt", "Movie.en.srt"},
        {"../../x.srt", "x.srt"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\win.srt", "win.srt"},
        {"C:\\Users\\x\\a.srt", "a.srt"},
        {"a\nb\x01\x7f.srt", "ab.srt"},
        {"..", ""},
        {"...hidden.srt", "hidden.srt"},
        {" spaced.srt. ", "spaced.srt"},
        {"dir/", ""},
        {"", ""},
        {longStem + ".srt", std::string(251, 'a') + ".srt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SanitisedFileName(c.in), c.out) << c.in;
        EXPECT_LE(SanitisedFileName(c.in).size(), kMaxFileNameBytes);
    }
    // A long name never ends inside a character.
    std::string utf8;
    // 200 characters of two bytes make a 400-byte stem, which has to be cut.
    for (int i = 0; i < 200; ++i)
        utf8 += "\xC3\xA9"; // é
    const std::string cut = SanitisedFileName(utf8 + ".srt");
    EXPECT_LE(cut.size(), kMaxFileNameBytes);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".srt");
    // An odd stem length would mean that the cut fell between the two bytes of a character.
    EXPECT_EQ((cut.size() - 4) % 2, 0u);
}

TEST(DownloadNames, MovieSubtitlesAreNamedForPlayers) {
    const auto row = [](std::string iso, std::string langId, std::string format, bool hi,
                        std::string fileName = "") {
        DownloadRequest r;
        r.ISO639 = std::move(iso);
        r.SubLanguageID = std::move(langId);
        r.SubFormat = std::move(format);
        r.SubHearingImpaired = hi;
        r.SubFileName = std::move(fileName);
        return r;
    };
    const fs::path movie = "/films/Night.of.the.Living.Dead.1968.avi";
    // Expected names are the movie's stem, the language, "hi" for hearing impaired, then the
    // format. The language is put in lower case, is derived from SubLanguageID when ISO639 is
    // empty ("hun" gives "hu"), and is "und" when neither helps. A format that is empty, holds a
    // slash or is no subtitle type, such as "com", becomes "srt".
    const struct {
        DownloadRequest row;
        std::string name;
    } cases[] = {
        {row("en", "eng", "srt", false), "Night.of.the.Living.Dead.1968.en.srt"},
        {row("en", "eng", "srt", true), "Night.of.the.Living.Dead.1968.en.hi.srt"},
        {row("EN", "eng", "SUB", false), "Night.of.the.Living.Dead.1968.en.sub"},
        {row("", "hun", "srt", false), "Night.of.the.Living.Dead.1968.hu.srt"},
        // No format: the one asked for, never a part of the file's name.
        {row("pb", "pob", "", false, "x.ssa"), "Night.of.the.Living.Dead.1968.pb.srt"},
        {row("de", "ger", "", false, "exq-manofsteel-1080p.idx.mkv"),
         "Night.of.the.Living.Dead.1968.de.srt"},
        {row("../", "", "s/r", false), "Night.of.the.Living.Dead.1968.und.srt"},
        {row("fr", "fre", "com", false, "Movie.fr.com"), "Night.of.the.Living.Dead.1968.fr.srt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MovieSubtitlePath(movie, c.row), fs::path("/films") / c.name) << c.name;
    // A long movie name is cut so the subtitle's name still fits.
    const fs::path longMovie = "/films/" + std::string(250, 'm') + ".mkv";
    // The stem's 250 bytes and the 10 of ".en.hi.srt" come to 260, so the stem has to give way and
    // the whole ending stays.
    const auto path = MovieSubtitlePath(longMovie, row("en", "eng", "srt", true));
    EXPECT_EQ(path.filename().string().size(), kMaxFileNameBytes);
    EXPECT_EQ(path.filename().string().substr(kMaxFileNameBytes - 10), ".en.hi.srt");
}

TEST(DownloadQuota, TheMessageGivesTheRenewalInLocalTime) {
    // The fraction rounds up: 23:59:59.999 becomes the first second of the next day, so the
    // message can say 00:00 and not 23:59.
    EXPECT_EQ(ParseUtcTime("2025-02-13T23:59:59.999Z"), 1739491200); // midnight
    EXPECT_EQ(ParseUtcTime("2025-02-13T10:20:00Z"), 1739442000);
    EXPECT_EQ(ParseUtcTime("13 Feb"), std::nullopt);
    // An offset other than Z is refused, not converted.
    EXPECT_EQ(ParseUtcTime("2025-02-13T10:20:00+01:00"), std::nullopt);
    {
        // The inner block ends this zone, restoring TZ before the next one is set.
        const ScopedTimeZone utc("UTC0");
        EXPECT_EQ(QuotaMessage(20, "2025-02-13T23:59:59.999Z"),
                  "you have used all 20 downloads for today; they are renewed at 00:00");
    }
    // In a POSIX zone string the sign is reversed: "CET-1" is one hour ahead of UTC, so midnight
    // UTC reads 01:00.
    const ScopedTimeZone budapest("CET-1");
    EXPECT_EQ(QuotaMessage(5, "2025-02-13T23:59:59.999Z"),
              "you have used all 5 downloads for today; they are renewed at 01:00");
    // With neither a count nor a readable time, the message leaves both out.
    EXPECT_EQ(QuotaMessage(std::nullopt, "soon"), "you have used all your downloads for today");
}

TEST(DownloadRows, TheBestRowIsAHashMatchThenHearingAsAskedThenDownloads) {
    const auto row = [](std::string iso, std::string matched, bool hi, std::int64_t count) {
        AnswerRow r;
        r.request.ISO639 = std::move(iso);
        r.MatchedBy = std::move(matched);
        r.request.SubHearingImpaired = hi;
        r.SubDownloadsCnt = count;
        return r;
    };
    // The numbers beside the rows are the indexes that BestRow returns.
    const std::vector<AnswerRow> rows = {
        row("en", "fulltext", false, 9000), // 0
        row("en", "moviehash", true, 500),  // 1
        row("en", "moviehash", false, 100), // 2
        row("en", "moviehash", false, 300), // 3
        row("hu", "fulltext", false, 10),   // 4
        row("hu", "fulltext", true, 20),    // 5
    };
    // Row 3 wins step by step: the hash match beats row 0's 9000 downloads, hearing as asked beats
    // row 1's 500, and 300 downloads beat row 2's 100.
    EXPECT_EQ(BestRow(rows, "en", false, false), 3u);
    EXPECT_EQ(BestRow(rows, "en", true, false), 1u);
    // With the last argument true, a row not matched by hash does not count, and both "hu" rows
    // are text matches.
    EXPECT_EQ(BestRow(rows, "hu", false, true), std::nullopt);
    // Row 4 wins with 10 downloads against 20, because hearing is compared before the count.
    EXPECT_EQ(BestRow(rows, "hu", false, false), 4u);
    EXPECT_EQ(BestRow(rows, "hu", true, false), 5u);
    EXPECT_EQ(BestRow(rows, "de", false, false), std::nullopt);
}

TEST(DownloadRows, AnAnswerGivesItsRowsAndALinkItsRow) {
    test::Subtitle a;
    a.ISO639 = "en";
    a.ZipDownloadLink = "https://dl.example.org/en/download/sub/1";
    a.SubDownloadsCnt = "1234";
    a.Others = {{"SubFileName", "a\tb.srt"}, {"SubHearingImpaired", "1"}, {"MatchedBy", "imdbid"}};
    test::Subtitle b;
    b.ISO639 = "hu";
    b.ZipDownloadLink = "https://dl.example.org/en/download/sub/2";
    const auto rows = ReadAnswerRows(test::MakeSearchAnswer({a, b}));
    ASSERT_EQ(rows.size(), 2u);
    // The tab in the name sent reads as a space.
    EXPECT_EQ(rows[0].request.SubFileName, "a b.srt");
    EXPECT_TRUE(rows[0].request.SubHearingImpaired);
    EXPECT_EQ(rows[0].MatchedBy, "imdbid");
    EXPECT_EQ(rows[0].SubDownloadsCnt, 1234);
    EXPECT_EQ(rows[1].request.ISO639, "hu");
    // The test sets no file id, yet the rows must carry ids that differ, because a download is
    // asked for by this field.
    EXPECT_FALSE(rows[1].request.IDSubtitleFile.empty());
    EXPECT_NE(rows[0].request.IDSubtitleFile, rows[1].request.IDSubtitleFile);

    const auto second = RowForLink(rows, "https://dl.example.org/en/download/sub/2");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->ISO639, "hu");
    EXPECT_FALSE(RowForLink(rows, "https://www.imdb.com/title/tt0063350/"));
    EXPECT_FALSE(RowForLink(rows, ""));
    // Text that is no XML gives an empty list, not an exception.
    EXPECT_TRUE(ReadAnswerRows("not xml").empty());

    // A member given twice counts once, first, as the page shows it: the link
    // on the page finds its row.
    std::string answer = test::MakeSearchAnswer({a});
    const std::string later = "<member><name>ZipDownloadLink</name><value><string>"
                              "https://dl.example.org/en/download/sub/9</string></value></member>";
    // Puts the second member right behind the first: the inner find goes to the member's name, the
    // outer one to its closing tag, and 9 is the length of "</member>".
    answer.insert(answer.find("</member>", answer.find("<name>ZipDownloadLink")) + 9, later);
    // Makes sure that the page shows the first link, so the lookup below is tested with the link a
    // user would click.
    ASSERT_NE(RenderBuiltInResultsPage(answer).find(a.ZipDownloadLink), std::string::npos);
    EXPECT_TRUE(RowForLink(ReadAnswerRows(answer), a.ZipDownloadLink));
}

test::Subtitle Served(std::string bytes, std::string encoding, std::string fileName) {
    test::Subtitle s;
    s.MovieName = "Night of the Living Dead";
    s.ISO639 = "en";
    s.FileBytes = std::move(bytes);
    s.Others = {{"SubEncoding", std::move(encoding)},
                {"SubFileName", std::move(fileName)},
                {"SubLanguageID", "eng"},
                {"SubHearingImpaired", "0"}};
    return s;
}

// EXPECT_GT does not stop the test, so a missing row gives an empty request here instead of a read
// past the end.
DownloadRequest RowOf(const std::string& response, std::size_t index = 0) {
    const auto rows = ReadAnswerRows(response);
    EXPECT_GT(rows.size(), index);
    return rows.size() > index ? rows[index].request : DownloadRequest{};
}

TEST(DownloadStep, AnXmlRpcRowIsSavedNextToTheMovieAsUtf8) {
    LocalService service;
    test::FakeConfig config;
    // The same text in two encodings: byte 8A in CP1250 is the character that UTF-8 writes as C5
    // A0. The CR LF line ends are alike in both, so they must come through unchanged.
    const std::string cp1250 =
        "1\r\n00:00:01,000 --> 00:00:02,000\r\n\x8A\xE1rga \xE8i\x9Em\xE1r\r\n";
    const std::string utf8 =
        "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xC5\xA0\xC3\xA1rga \xC4\x8Di\xC5\xBEm\xC3\xA1r\r\n";
    config.subtitles = {Served(cp1250, "CP1250", "Night.srt")};
    service.Configure(config);
    XmlRpcService xmlrpc(service.Endpoint());
    const CallResult answer = xmlrpc.SearchByHash("eng", "0123456789abcdef", 1000);
    ASSERT_TRUE(answer.Ok());
    const DownloadRequest row = RowOf(answer.Document());
    EXPECT_EQ(row.SubEncoding, "CP1250");

    const test::TempDir dir;
    const fs::path movie = dir.Write("Night.of.the.Living.Dead.1968.avi", "movie");
    DownloadTarget target;
    target.movie = movie;
    const DownloadOutcome saved = DownloadSubtitle(xmlrpc, row, target);
    ASSERT_EQ(saved.status, DownloadStatus::Saved) << saved.Notice();
    EXPECT_EQ(saved.Notice(), "Saved Night.of.the.Living.Dead.1968.en.srt next to the movie");
    EXPECT_EQ(ReadFile(dir.Path() / "Night.of.the.Living.Dead.1968.en.srt"), utf8);
    EXPECT_EQ(service.XmlRpcDownloads(), 1u);

    // Again: the file is kept and nothing is downloaded.
    const DownloadOutcome again = DownloadSubtitle(xmlrpc, row, target);
    EXPECT_EQ(again.status, DownloadStatus::Exists);
    EXPECT_EQ(service.XmlRpcDownloads(), 1u);
    // With replace set the existing file no longer stops the step, so a second download is spent.
    target.replace = true;
    EXPECT_EQ(DownloadSubtitle(xmlrpc, row, target).status, DownloadStatus::Saved);
    EXPECT_EQ(service.XmlRpcDownloads(), 2u);
}

TEST(DownloadStep, TheZipArchiveIsTheFallbackAndTheDialogGetsASafeName) {
    LocalService service;
    test::FakeConfig config;
    // The name tries to climb two folders up; the dialog below must be offered "evilname.en.srt",
    // without the path and with the language added.
    config.subtitles = {Served("plain text\n", "", "../../evilname.srt")};
    service.Configure(config);
    XmlRpcService xmlrpc(service.Endpoint());
    const CallResult answer = xmlrpc.SearchByImdbId("eng", 63350);
    ASSERT_TRUE(answer.Ok());
    DownloadRequest row = RowOf(answer.Document());
    // The gzip file is gone; the archive still has it.
    row.SubDownloadLink = service.Endpoint().substr(0, service.Endpoint().find("/xml-rpc")) +
                          "/download/filead/missing.gz";
    const test::TempDir dir;
    std::string offered;
    DownloadTarget target;
    target.dialog = [&](const std::string& name) -> std::optional<fs::path> {
        offered = name;
        return dir.Path() / name;
    };
    const DownloadOutcome saved = DownloadSubtitle(xmlrpc, row, target);
    ASSERT_EQ(saved.status, DownloadStatus::Saved) << saved.Notice();
    EXPECT_EQ(offered, "evilname.en.srt");
    EXPECT_EQ(ReadFile(dir.Path() / "evilname.en.srt"), "plain text\n");
    // The folder holds just the subtitle: neither the archive nor a temporary file stays behind.
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"evilname.en.srt"});

    // Cancelled in the dialog: nothing downloaded.
    const auto before = service.XmlRpcDownloads();
    target.dialog = [](const std::string&) -> std::optional<fs::path> { return std::nullopt; };
    EXPECT_EQ(DownloadSubtitle(xmlrpc, row, target).status, DownloadStatus::Cancelled);
    EXPECT_EQ(service.XmlRpcDownloads(), before);

    // Neither link: a readable failure.
    row.ZipDownloadLink = row.SubDownloadLink;
    // The added "2" makes a name that is still free. With the first name the step would find the
    // saved file and stop before trying the links.
    target.dialog = [&](const std::string& name) -> std::optional<fs::path> {
        return dir.Path() / ("2" + name);
    };
    const DownloadOutcome gone = DownloadSubtitle(xmlrpc, row, target);
    EXPECT_EQ(gone.status, DownloadStatus::Failed);
    ASSERT_TRUE(gone.failure);
    EXPECT_EQ(gone.failure->kind, FailureKind::LinkGone);
    // Not an http address: refused before anything goes out.
    row.SubDownloadLink = "file:///etc/passwd";
    // With no archive link to fall back on, the failure reported has to be the one for the file:
    // address.
    row.ZipDownloadLink = "";
    const DownloadOutcome local = DownloadSubtitle(xmlrpc, row, target);
    ASSERT_TRUE(local.failure);
    EXPECT_EQ(local.failure->kind, FailureKind::BadEndpoint);
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"evilname.en.srt"});
}

TEST(DownloadStep, AnXmlRpcFileCutShortLeavesNoFile) {
    LocalService service;
    test::FakeConfig config;
    config.subtitles = {Served("whole text\n", "", "Night.srt")};
    service.Configure(config);
    XmlRpcService xmlrpc(service.Endpoint());
    const CallResult answer = xmlrpc.SearchByImdbId("eng", 63350);
    ASSERT_TRUE(answer.Ok());
    const DownloadRequest row = RowOf(answer.Document());
    // Both links: a promise of 1000 bytes, ten sent, then the close.
    for (int i = 0; i < 2; ++i)
        service.Script("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
    const test::TempDir dir;
    DownloadTarget target;
    target.movie = dir.Write("Night.avi", "movie");
    const DownloadOutcome cut = DownloadSubtitle(xmlrpc, row, target);
    EXPECT_EQ(cut.status, DownloadStatus::Failed);
    ASSERT_TRUE(cut.failure);
    // The transport takes a body cut short as it came: the gzip trailer (and
    // the archive's directory) judge it.
    EXPECT_EQ(cut.failure->kind, FailureKind::NotGzip) << cut.Notice();
    // Just the movie is left, so the ten bytes that did arrive were written nowhere that remains.
    EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"Night.avi"});
}

RestServiceOptions RestOptions(const LocalService& service) {
    RestServiceOptions options;
    options.endpoint = service.RestEndpoint();
    options.apiKey = "quenmark-test-key";
    options.userAgent = "Quenmark v1.0";
    options.unavailableWait = std::chrono::milliseconds(20);
    return options;
}

test::RestConfig OneSubtitle(std::string content) {
    test::RestConfig config;
    test::RestUser anna;
    anna.username = "anna";
    anna.password = "s3cret";
    // The quota figures in the tests below rest on this 3: one download leaves 2, and a count of 3
    // leaves none.
    anna.allowed_downloads = 3;
    config.users = {anna};
    test::RestSubtitle s;
    s.title = "Night of the Living Dead";
    s.year = 1968;
    s.release = "Night.of.the.Living.Dead.1968";
    s.moviehash = "0123456789abcdef";
    // File id 7001 is also what the tests put in rows they build by hand, without a search.
    s.files = {test::RestFile{7001, "night-en", 1, std::move(content)}};
    config.subtitles = {s};
    return config;
}

TEST(DownloadStep, ARestRowIsSavedWithItsQuotaAndAFailedFetchRetriesTheSameLink) {
    LocalService service;
    service.ConfigureRest(OneSubtitle("1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xC3\xA9\n"));
    RestService rest(RestOptions(service));
    ASSERT_TRUE(rest.LogIn("anna", "s3cret").Ok());
    const CallResult answer = rest.SearchByHash("eng", "0123456789abcdef", 1000);
    ASSERT_TRUE(answer.Ok());
    const DownloadRequest row = RowOf(answer.Document());
    EXPECT_EQ(row.IDSubtitleFile, "7001");

    // One fault, for the first fetch of the file; the next fetch gets it whole.
    service.AddRestFault("file", test::RestFault::Of(test::RestFaultKind::Truncated));
    const test::TempDir dir;
    DownloadTarget target;
    target.movie = dir.Write("Night.mkv", "movie");
    const DownloadOutcome saved = DownloadSubtitle(rest, row, target);
    ASSERT_EQ(saved.status, DownloadStatus::Saved) << saved.Notice();
    EXPECT_EQ(ReadFile(dir.Path() / "Night.en.srt"),
              "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xC3\xA9\n");
    EXPECT_EQ(saved.quota.requests, 1);
    // Three allowed less one used. The failed fetch did not cost another.
    EXPECT_EQ(saved.quota.remaining, 2);
    EXPECT_FALSE(saved.quota.resetTimeUtc.empty());
    EXPECT_EQ(service.RestDownloadsCount("anna"), 1);
    int posts = 0, fetches = 0;
    for (const auto& request : service.RestRequests()) {
        posts += request.Path() == "/api/v1/download" ? 1 : 0;
        // rfind with position 0 tests for a prefix, so this counts fetches of the file itself,
        // apart from the API call above.
        fetches += request.Path().rfind("/download/", 0) == 0 ? 1 : 0;
    }
    // One request for a link and two fetches: the retry goes back to the same link, because asking
    // for a new one would use up quota.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(fetches, 2);
}

TEST(DownloadStep, AnInterruptedFetchLeavesNoFileAndAnEmptyQuotaSaysWhenItRenews) {
    LocalService service;
    service.ConfigureRest(OneSubtitle("text"));
    RestService rest(RestOptions(service));
    ASSERT_TRUE(rest.LogIn("anna", "s3cret").Ok());
    DownloadRequest row;
    row.IDSubtitleFile = "7001";
    row.ISO639 = "en";
    row.SubFormat = "srt";
    const test::TempDir dir;
    DownloadTarget target;
    target.movie = dir.Write("Night.mkv", "movie");
    for (const auto kind : {test::RestFaultKind::Truncated, test::RestFaultKind::Close}) {
        // kAlways makes each fetch fail, so the retry that saved the test above cannot help here.
        service.AddRestFault("file", test::RestFault::Of(kind, test::kAlways));
        const DownloadOutcome cut = DownloadSubtitle(rest, row, target);
        EXPECT_EQ(cut.status, DownloadStatus::Failed);
        ASSERT_TRUE(cut.failure);
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"Night.mkv"});
        test::RestConfig config = OneSubtitle("text");
        service.ConfigureRest(config); // clears the faults
        ASSERT_TRUE(rest.LogIn("anna", "s3cret").Ok());
    }

    test::RestConfig spent = OneSubtitle("text");
    // All 3 allowed downloads are used before the step starts.
    spent.users[0].downloads_count = 3;
    service.ConfigureRest(spent);
    ASSERT_TRUE(rest.LogIn("anna", "s3cret").Ok());
    const ScopedTimeZone utc("UTC0");
    const DownloadOutcome quota = DownloadSubtitle(rest, row, target);
    ASSERT_TRUE(quota.failure);
    EXPECT_EQ(quota.failure->kind, FailureKind::QuotaExhausted);
    EXPECT_EQ(quota.failure->Reason(),
              "you have used all 3 downloads for today; they are renewed at 00:00");
    // Notice() puts the service's host and port before the reason; Reason() above is the bare
    // cause.
    EXPECT_EQ(quota.Notice(),
              "The subtitle was not saved: 127.0.0.1:" + std::to_string(service.Port()) +
                  ": you have used all 3 downloads for today; they are renewed "
                  "at 00:00");
}

TEST(DownloadStep, AnEmptyOrWrongFileNeverReplacesAGoodOne) {
    // Bodies that arrive as a success but are no subtitle. The web page starts with a byte order
    // mark and blanks, which the check must look past, and the binary body is given its length of
    // 16 because it holds zero bytes.
    const struct {
        const char* name;
        std::string contentType;
        std::string body;
        std::string reason;
    } cases[] = {
        {"no body", "text/plain", "", "the downloaded file was empty"},
        {"a web page", "text/html",
         "\xEF\xBB\xBF\n  <!DOCTYPE html><html><body>Please log in</body></html>",
         "the service sent a web page instead of the subtitle"},
        {"bare html", "text/html", "<HTML><head></head></HTML>",
         "the service sent a web page instead of the subtitle"},
        {"binary", "application/octet-stream", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16),
         "the downloaded file is not text"},
    };
    LocalService service;
    RestService rest(RestOptions(service));
    DownloadRequest row;
    row.IDSubtitleFile = "7001";
    row.ISO639 = "en";
    row.SubFormat = "srt";
    const test::TempDir dir;
    const fs::path movie = dir.Write("Movie.mkv", "movie");
    const fs::path good = dir.Write("Movie.en.srt", "1\n00:00:01,000 --> 00:00:02,000\nGood\n");
    DownloadTarget target;
    target.movie = movie;
    // Replacing is allowed, so an "already exists" answer cannot be what protects the good file;
    // the check of the content has to.
    target.replace = true; // --force, or "Replace? Yes"
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.ConfigureRest(OneSubtitle("text"));
        ASSERT_TRUE(rest.LogIn("anna", "s3cret").Ok());
        test::RestFault fault = test::RestFault::Of(test::RestFaultKind::Custom, test::kAlways);
        // Status 200 makes the transfer itself succeed, which leaves just the body to be judged.
        fault.status = 200;
        fault.headers = {{"Content-Type", c.contentType}};
        fault.body = c.body;
        service.AddRestFault("file", fault);
        const DownloadOutcome outcome = DownloadSubtitle(rest, row, target);
        EXPECT_EQ(outcome.status, DownloadStatus::Failed);
        EXPECT_EQ(outcome.Notice(), "The subtitle was not saved: " + c.reason);
        EXPECT_EQ(ReadFile(good), "1\n00:00:01,000 --> 00:00:02,000\nGood\n");
        // The same two names as before: a rejected body leaves no temporary file beside them.
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"Movie.en.srt", "Movie.mkv"}));
    }

    // The same over XML-RPC: a gzip file that holds nothing.
    test::FakeConfig config;
    // The subtitle's text is empty, so the emptiness shows only after unpacking.
    config.subtitles = {Served("", "", "Movie.srt")};
    service.Configure(config);
    XmlRpcService xmlrpc(service.Endpoint());
    const CallResult answer = xmlrpc.SearchByImdbId("eng", 63350);
    ASSERT_TRUE(answer.Ok());
    const DownloadOutcome empty = DownloadSubtitle(xmlrpc, RowOf(answer.Document()), target);
    EXPECT_EQ(empty.status, DownloadStatus::Failed);
    EXPECT_EQ(empty.problem, "the downloaded file was empty");
    EXPECT_EQ(ReadFile(good), "1\n00:00:01,000 --> 00:00:02,000\nGood\n");

    // Subtitles that look unusual are still text.
    for (const std::string& text :
         {std::string("<SAMI><BODY>x</BODY></SAMI>"), std::string("<?xml version=\"1.0\"?><tt/>"),
          std::string("\xFF\xFE"
                      "1\0\n\0",
                      6),
          std::string("WEBVTT\n")})
        EXPECT_EQ(DownloadedTextProblem(text), std::nullopt) << text;
}

TEST(DownloadStep, AFolderThatTakesNoFileSpendsNoDownload) {
    LocalService service;
    test::FakeConfig config;
    config.subtitles = {Served("text\n", "", "Night.srt")};
    service.Configure(config);
    XmlRpcService xmlrpc(service.Endpoint());
    const CallResult answer = xmlrpc.SearchByImdbId("eng", 63350);
    ASSERT_TRUE(answer.Ok());
    const test::TempDir dir;
    DownloadTarget target;
    // The "gone" folder is not created, so nothing can be written at the chosen path.
    target.dialog = [&](const std::string& name) -> std::optional<fs::path> {
        return dir.Path() / "gone" / name;
    };
    const DownloadOutcome outcome = DownloadSubtitle(xmlrpc, RowOf(answer.Document()), target);
    EXPECT_EQ(outcome.status, DownloadStatus::Failed);
    EXPECT_EQ(outcome.Notice(), "The subtitle was not saved: cannot write in " +
                                    (dir.Path() / "gone").string() + ": No such file or directory");
    // No download was spent, so the folder is tried before the service is asked for the file.
    EXPECT_EQ(service.XmlRpcDownloads(), 0u);
}

TEST(DownloadStep, ANameTakenAfterTheDownloadKeepsTheBytesForConsent) {
    const test::TempDir dir;
    // Built by hand as it would stand after a finished download, so that SaveDownloaded can be
    // tested without a service.
    DownloadOutcome outcome;
    outcome.path = dir.Path() / "Night.srt";
    outcome.bytes = "downloaded\n";
    // Another program wrote the file while the download ran.
    dir.Write("Night.srt", "theirs\n");
    // Without consent the other program's file stays, and the outcome keeps the bytes, so a later
    // yes needs no second download.
    outcome = SaveDownloaded(std::move(outcome), false);
    EXPECT_EQ(outcome.status, DownloadStatus::Exists);
    EXPECT_EQ(outcome.bytes, "downloaded\n");
    EXPECT_EQ(ReadFile(outcome.path), "theirs\n");
    // The same outcome goes in again, now with consent; its bytes are written and then cleared.
    outcome = SaveDownloaded(std::move(outcome), true);
    EXPECT_EQ(outcome.status, DownloadStatus::Saved);
    EXPECT_EQ(ReadFile(outcome.path), "downloaded\n");
    EXPECT_TRUE(outcome.bytes.empty());
}

} // namespace
} // namespace quenmark
