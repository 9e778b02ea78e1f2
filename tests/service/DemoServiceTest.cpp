// The demo's rules: its catalogue and samples, its searches, the XML-RPC
// sessions, the download conversions. The same service the demo runs, on a
// loopback socket where a socket matters.

#include "tests/service/DemoCatalogue.h"
#include "tests/service/LocalService.h"
#include "tests/service/RawHttp.h"
#include "tests/service/RestInfos.h"
#include "tests/support/TempDir.h"

#include "api/Gunzip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace quenmark::test {
namespace {

using Json = nlohmann::ordered_json;

// A file that can't be opened reads as an empty string, not as an error, so two equal reads prove
// little unless the contents are known.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An absent member and an empty one both come back as "", so only a match with a non-empty value
// proves the member is there.
std::string Member(const Subtitle& s, std::string_view name) {
    for (const auto& [n, v] : SubtitleMembers(s, 0))
        if (n == name)
            return v;
    return "";
}

TEST(DemoMovieHash, KnownValues) {
    std::string ten;
    for (char c = 1; c <= 10; ++c)
        ten += c;
    // The hash is the size plus the little-endian 64-bit words of the first and the last 64 KiB,
    // modulo 2^64. For "abc" the word is 0x636261, twice that is 0xc6c4c2, and the size 3 makes
    // 0xc6c4c5. With ten bytes the second word has 09 0a over six bytes kept from the first:
    // 0x0807060504030a09. Eight 0xff bytes make the word -1, so -1 - 1 + 8 is 6.
    const struct {
        std::string data;
        const char* hash;
    } cases[] = {
        {"", "0000000000000000"},
        {"abc", "0000000000c6c4c5"}, // a short file is read twice, the buffer kept
        {ten, "201c1814100c181e"},
        {std::string(8, '\xff'), "0000000000000006"},
        {std::string(65536, '\0'), "0000000000010000"},
        {std::string(131072, '\0'), "0000000000020000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DemoMovieHash(c.data), c.hash) << c.data.size();
}

TEST(DemoMovieHash, OnlyTheFirstAndLast64KiBCount) {
    const std::string base = DemoSampleBytes({"x", 200000});
    std::string changed = base;
    // Bytes 70000 to 129999 lie between the first block, which ends at 65535, and the last, which
    // starts at 200000 - 65536 = 134464.
    std::fill(changed.begin() + 70000, changed.begin() + 130000, '\0');
    EXPECT_EQ(DemoMovieHash(base), DemoMovieHash(changed));
    changed[199999] ^= 1;
    EXPECT_NE(DemoMovieHash(base), DemoMovieHash(changed));
}

TEST(DemoSamples, WrittenAgainTheSameAndNeverOverAnotherFile) {
    TempDir dir;
    const auto folder = dir.Path() / "new" / "samples";
    const auto paths = WriteDemoSamples(folder.string());
    ASSERT_EQ(paths.size(), DemoSamples().size());
    std::set<std::string> contents;
    for (const auto& path : paths)
        contents.insert(Read(path));
    EXPECT_EQ(contents.size(), paths.size());
    const std::string first = Read(paths.front());
    EXPECT_EQ(WriteDemoSamples(folder.string()), paths); // there already: kept
    // With the folder gone the samples are made afresh, so this shows that their bytes do not vary
    // from one call to the next.
    std::filesystem::remove_all(folder);
    WriteDemoSamples(folder.string());
    EXPECT_EQ(Read(paths.front()), first);

    const auto own = dir.Write("my-own-movie.avi", "the user's own movie");
    // A foreign file under a sample's name must make the call throw and must stay as it was.
    // Through a link a write would land in the user's own file, so that file is read back as well.
    for (const bool link : {false, true}) {
        std::filesystem::remove(paths.front());
        if (link)
            std::filesystem::create_symlink(own, paths.front());
        else
            std::filesystem::copy_file(own, paths.front());
        EXPECT_THROW(WriteDemoSamples(folder.string()), std::runtime_error) << link;
        EXPECT_EQ(Read(own), "the user's own movie");
        EXPECT_EQ(Read(paths.front()), "the user's own movie");
    }
}

TEST(DemoCatalogue, EverySampleIsFoundByItsHashOnBothFaces) {
    const DemoCatalogue catalogue = MakeDemoCatalogue();
    std::vector<RestSubtitle> rest;
    for (std::size_t i = 0; i < catalogue.rest.size(); ++i)
        rest.push_back(Completed(catalogue.rest[i], i));
    for (const DemoSample& sample : DemoSamples()) {
        const std::string hash = DemoMovieHash(DemoSampleBytes(sample));
        const auto found =
            FindSubtitles(catalogue.xmlRpc,
                          {{"moviehash", hash}, {"moviebytesize", std::to_string(sample.size)}});
        EXPECT_FALSE(found.empty()) << sample.name;
        // The hits are checked by hash and not by film, because Detour has a release filed under
        // Charade's hash and is found along with it.
        for (const auto& s : found)
            EXPECT_EQ(Member(s, "MovieHash"), hash);
        // The size has to agree as well as the hash: one byte more and nothing is found.
        EXPECT_TRUE(
            FindSubtitles(catalogue.xmlRpc,
                          {{"moviehash", hash}, {"moviebytesize", std::to_string(sample.size + 1)}})
                .empty());
        const SearchResult answer = Search(rest, {{"moviehash", hash}});
        ASSERT_FALSE(answer.body["data"].empty()) << sample.name;
        EXPECT_TRUE(answer.body["data"][0]["attributes"]["moviehash_match"].get<bool>());
    }
}

TEST(SearchWords, LowerCaseWithoutAccents) {
    // Dots, hyphens, quotation marks and the ampersand part words and are dropped. Ü loses its
    // mark, but the Cyrillic ё keeps its own, and Japanese text without spaces stays one word.
    const struct {
        const char* text;
        std::set<std::string> words;
    } cases[] = {
        {"Night.of the LIVING-dead", {"night", "of", "the", "living", "dead"}},
        {"Übersee Fassung", {"ubersee", "fassung"}},
        {"Броненосец «Потёмкин»", {"броненосец", "потёмкин"}},
        {"Subs & Co", {"subs", "co"}},
        {"千と千尋", {"千と千尋"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchWords(c.text), c.words) << c.text;
}

TEST(FindSubtitles, AsTheServiceSearches) {
    const auto subtitles = MakeDemoCatalogue().xmlRpc;
    using Query = std::vector<std::pair<std::string, std::string>>;
    const std::set<std::string> bonanza{"\"Bonanza\" A Rose for Lotta",
                                        "\"Bonanza\" Death on Sun Mountain",
                                        "\"Bonanza\" The Newcomers"};
    // Names are gathered in a set, so many hits on one film count once. An id may come with "tt"
    // and leading zeros, and season "01" means 1. Words match whole: "ubersee" finds the two
    // releases ending in Übersee, but not Metropolis with its Übersetzung. Charade has no season,
    // so asking for one rules it out. A tag matches a release name even with a file extension
    // behind it.
    const struct {
        Query query;
        std::set<std::string> names;
    } cases[] = {
        {{{"imdbid", "63350"}}, {"Night of the Living Dead"}},
        {{{"imdbid", "tt0063350"}, {"sublanguageid", "hun,ger"}}, {"Night of the Living Dead"}},
        {{{"imdbid", "52451"}}, bonanza}, // a show's id finds its episodes
        {{{"imdbid", "9999999"}}, {}},
        {{{"query", "night of the LIVING dead"}}, {"Night of the Living Dead"}},
        {{{"query", "ubersee"}},
         {"Nosferatu, eine Symphonie des Grauens", "Das Cabinet des Dr. Caligari"}},
        {{{"query", "Subs & Co"}}, {"Night of the Living Dead", "Detour"}},
        {{{"query", "Bonanza"}, {"season", "01"}, {"episode", "03"}},
         {"\"Bonanza\" The Newcomers"}},
        {{{"query", "Bonanza"}, {"season", "2"}}, {}},
        {{{"query", "Charade"}, {"season", "1"}}, {}},
        {{{"tag", "Charade.1963.1080p.BluRay.x264-CRiTERiON.mkv"}}, {"Charade"}},
        {{{"query", "no such movie"}}, {}},
        {{{"sublanguageid", "all"}}, {}}, // nothing to search by
    };
    for (const auto& c : cases) {
        std::set<std::string> names;
        for (const auto& s : FindSubtitles(subtitles, c.query))
            names.insert(s.MovieName);
        EXPECT_EQ(names, c.names) << c.query.front().second;
    }
    // The film has English subtitles too, so its name alone can't show that the language list was
    // obeyed. An empty result would pass this loop, but the second case above rules that out.
    for (const auto& s :
         FindSubtitles(subtitles, {{"imdbid", "63350"}, {"sublanguageid", "hun,ger"}}))
        EXPECT_TRUE(s.ISO639 == "hu" || s.ISO639 == "de") << s.ISO639;
}

TEST(ConvertSubRip, EachFormatAndTiming) {
    const std::string srt = "1\r\n00:00:02,000 --> 00:00:03,500\r\nGood & <bad>\r\nevening.\r\n\r\n"
                            "2\r\n00:01:00,000 --> 00:01:01,000\r\nBye.\r\n";
    const auto make = [&](std::string format, double shift = 0, std::optional<double> in = {},
                          std::optional<double> out = {}) {
        DownloadOptions o;
        o.format = std::move(format);
        o.timeshift = shift;
        o.inFps = in;
        o.outFps = out;
        return ConvertSubRip(srt, o, 25.0);
    };
    EXPECT_EQ(make("srt"), srt);
    // Times become frame numbers at the 25 frames a second passed in: 2 s is 50, and 3.5 s is
    // 87.5, rounded up to 88. A line break inside a cue becomes a bar.
    EXPECT_EQ(make("sub"), "{50}{88}Good & <bad>|evening.\r\n{1500}{1525}Bye.\r\n");
    // Here times are tenths of a second, so 3.5 s is 35 and a minute is 600.
    EXPECT_EQ(make("mpl"), "[20][35]Good & <bad>|evening.\r\n[600][610]Bye.\r\n");
    EXPECT_EQ(make("webvtt"), "WEBVTT\n\n00:00:02.000 --> 00:00:03.500\nGood & <bad>\nevening.\n\n"
                              "00:01:00.000 --> 00:01:01.000\nBye.\n\n");
    // This format is XML, so the ampersand and the angle brackets are escaped, which the other
    // formats leave alone.
    EXPECT_NE(make("dfxp").find("<p begin=\"00:00:02.000\" end=\"00:00:03.500\">Good &amp; "
                                "&lt;bad&gt;<br/>evening.</p>"),
              std::string::npos);
    EXPECT_EQ(make("txt"), "Good & <bad>\r\nevening.\r\nBye.\r\n");
    EXPECT_TRUE(make("srt", 1.5).starts_with("1\r\n00:00:03,500 --> 00:00:05,000\r\n"));
    // A shift of -3 would start the cue at -1 s. The start is held at 0, while the end is still
    // 3.5 - 3 = 0.5.
    EXPECT_TRUE(make("srt", -3).starts_with("1\r\n00:00:00,000 --> 00:00:00,500\r\n"));
    // Times are multiplied by the input rate over the output rate: 25 / 12.5 is 2, so 2 s becomes
    // 4 and 3.5 s becomes 7.
    EXPECT_TRUE(make("srt", 0, 25, 12.5).starts_with("1\r\n00:00:04,000 --> 00:00:07,000\r\n"));
}

TEST(ReadDownloadOptions, RefusesWhatTheServiceRefuses) {
    // The two rates go together and can't be zero: 25 alone is refused, and so is 0 with 25. A
    // number sent as a string is refused, not converted, and the shift has bounds: -2.5 passes,
    // 90000 does not.
    const struct {
        const char* body;
        bool accepted;
    } cases[] = {
        {R"({"file_id":1})", true},
        {R"({"file_id":1,"sub_format":"webvtt","timeshift":-2.5})", true},
        {R"({"file_id":1,"in_fps":25,"out_fps":23.976})", true},
        {R"({"file_id":1,"sub_format":"ass"})", false},
        {R"({"file_id":1,"sub_format":7})", false},
        {R"({"file_id":1,"in_fps":25})", false},
        {R"({"file_id":1,"in_fps":0,"out_fps":25})", false},
        {R"({"file_id":1,"timeshift":"2.5"})", false},
        {R"({"file_id":1,"timeshift":90000})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::holds_alternative<DownloadOptions>(ReadDownloadOptions(Json::parse(c.body))),
                  c.accepted)
            << c.body;
}

// The demo's XML-RPC face on a socket.
class XmlRpcSessionsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each has a service of its own. The
    // anonymous limit of 2 lets a test run into it with a third download.
    void SetUp() override {
        FakeConfig config;
        config.subtitles = MakeDemoCatalogue().xmlRpc;
        service.Configure(config);
        DemoAccounts accounts;
        accounts.anonymousLimit = 2;
        service.ServeSessions(accounts);
    }
    // The params are escaped and sent as strings. The search is added after them as it is, so it
    // must already be a whole param element; with a token in params it becomes the second
    // parameter.
    std::string Call(const std::string& method, const std::vector<std::string>& params,
                     const std::string& search = "") {
        std::string body =
            "<?xml version=\"1.0\"?><methodCall><methodName>" + method + "</methodName><params>";
        for (const auto& p : params)
            body += "<param><value><string>" + EscapeXml(p) + "</string></value></param>";
        body += search + "</params></methodCall>";
        return Post(body);
    }
    // Takes the document as it stands, so a test can also send one that Call would never build.
    // The reply is unzipped here, and callers get plain XML.
    std::string Post(const std::string& body) {
        RawCall call;
        call.method = "POST";
        call.target = "/xml-rpc";
        call.apiKey = "";
        call.body = body;
        const RawReply reply = Send(service.Port(), call);
        return GunzipString(reply.body);
    }
    // Reads the first member of that name by text search, so from a list of hits it gives the
    // first hit's value. A missing member gives "", and entities are not decoded.
    static std::string Value(const std::string& xml, const std::string& name) {
        const auto at = xml.find("<name>" + name + "</name>");
        if (at == std::string::npos)
            return "";
        // The 7 steps over the value tag, so the next '>' closes the type tag and the text begins
        // right behind it. This works for a string as for an int, but the value must have a type
        // tag.
        const auto open = xml.find('>', xml.find("<value><", at) + 7) + 1;
        return xml.substr(open, xml.find('<', open) - open);
    }
    std::string LogIn(const std::string& user, const std::string& password) {
        return Value(Call("LogIn", {user, password, "en", "Quenmark v1"}), "token");
    }
    // One search for the English subtitles of one id. The id goes in unescaped, so it should be
    // plain digits.
    static std::string ByImdb(const std::string& id) {
        return "<param><value><array><data><value><struct><member><name>sublanguageid</name>"
               "<value><string>eng</string></value></member><member><name>imdbid</name><value>"
               "<string>" +
               id + "</string></value></member></struct></value></data></array></value></param>";
    }
    int Get(const std::string& url) {
        RawCall call;
        call.target = url.substr(url.find('/', 8));
        call.apiKey = "";
        return Send(service.Port(), call).status;
    }
    LocalService service;
};

TEST_F(XmlRpcSessionsTest, SessionsOfTheirOwnAndCallsNeedOne) {
    const std::string anonymous = LogIn("", "");
    const std::string user = LogIn("demo", "demo");
    EXPECT_EQ(anonymous.size(), 26u);
    EXPECT_NE(anonymous, user);
    for (const auto& [name, password, status] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"demo", "wrong", "401 Unauthorized"},
             {"", "demo", "401 Unauthorized"},
             {"nobody", "demo", "401 Unauthorized"}})
        EXPECT_EQ(Value(Call("LogIn", {name, password, "en", "Quenmark v1"}), "status"), status);
    EXPECT_EQ(Value(Call("LogIn", {"", "", "en", " "}), "status"),
              "411 Empty or invalid useragent");
    EXPECT_EQ(Value(Call("LogIn", {"a"}), "status"), "408 Invalid parameters");

    const std::string limits = Call("NoOperation", {user});
    EXPECT_EQ(Value(limits, "limit_check_by"), "user_id");
    EXPECT_EQ(Value(limits, "client_24h_download_limit"), "1000");
    EXPECT_EQ(Value(Call("NoOperation", {anonymous}), "limit_check_by"), "client_ip");
    EXPECT_EQ(Value(Call("LogOut", {anonymous}), "status"), "200 OK");
    // A closed session, an empty token and one of the right length that was never given out must
    // all get the same answer.
    for (const std::string& stale : {anonymous, std::string(), std::string(26, 'x')}) {
        EXPECT_EQ(Value(Call("NoOperation", {stale}), "status"), "406 No session");
        EXPECT_EQ(Value(Call("SearchSubtitles", {stale}, ByImdb("63350")), "status"),
                  "406 No session");
    }
    // The user's session has to outlive the anonymous logout. A search without hits must answer
    // with a boolean false.
    const std::string nothing = Call("SearchSubtitles", {user}, ByImdb("9999999"));
    EXPECT_NE(nothing.find("<boolean>0</boolean>"), std::string::npos) << nothing;
}

TEST_F(XmlRpcSessionsTest, DownloadsCountForTheSessionTheLinkNamesUpToTheLimit) {
    const std::string anonymous = LogIn("", "");
    const std::string user = LogIn("demo", "demo");
    // The link carries the session, so a download counts for the token searched with, although Get
    // sends no token itself.
    const auto link = [&](const std::string& token) {
        return Value(Call("SearchSubtitles", {token}, ByImdb("63350")), "SubDownloadLink");
    };
    const auto count = [&](const std::string& token) {
        return Value(Call("NoOperation", {token}), "client_24h_download_count");
    };
    EXPECT_NE(link(user).find("/download/sid-"), std::string::npos);
    EXPECT_EQ(Get(link(user)), 200);
    EXPECT_EQ(count(user), "1");
    EXPECT_EQ(count(anonymous), "0");
    EXPECT_EQ(Get(link(anonymous)), 200);
    EXPECT_EQ(Get(link(anonymous)), 200);
    EXPECT_EQ(Get(link(anonymous)), 406); // anonymous: two a day here
    // The refused third download is not counted, and it does not hold up the user, whose count is
    // separate.
    EXPECT_EQ(count(anonymous), "2");
    EXPECT_EQ(Get(link(user)), 200);
    EXPECT_EQ(Get("http://127.0.0.1/download/sid-x/filead/1.gz"), 404);
}

TEST_F(XmlRpcSessionsTest, DocumentsThatAreNoCallGetFaults) {
    const auto fault = [&](const std::string& body) { return Value(Post(body), "faultCode"); };
    EXPECT_EQ(fault("this is not xml"), "-32700");
    // The entity is declared but not used and the method name is a known one, so the document type
    // alone brings the parse fault.
    EXPECT_EQ(fault("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaa\">]><methodCall>"
                    "<methodName>LogIn</methodName></methodCall>"),
              "-32700");
    EXPECT_EQ(fault("<?xml version=\"1.0\"?><methodCall><params/></methodCall>"), "-32600");
    EXPECT_EQ(fault("<?xml version=\"1.0\"?><methodCall><methodName>Download</methodName>"
                    "</methodCall>"),
              "-32601");
    // The service must still answer a good call after the four bad documents.
    EXPECT_EQ(Value(Call("LogIn", {"", "", "en", "Quenmark v1"}), "status"), "200 OK");
}

} // namespace
} // namespace quenmark::test
