// The local test service itself: what other tests rely on when they use it.

#include "tests/service/LocalService.h"
#include "tests/service/RawHttp.h"
#include "tests/service/RequestReader.h"

#include "api/Gunzip.h"

#include <asio.hpp>
#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenmark::test {
namespace {

using asio::ip::tcp;

// A plain blocking exchange: send `request`, read until the server closes.
std::string Exchange(unsigned short port, const std::string& request) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port));
    asio::write(socket, asio::buffer(request));
    std::string answer;
    asio::error_code ec;
    // The overload with an error code matters here: the service's close ends the read with
    // end-of-file, which the throwing overload would turn into an exception. Bytes received before
    // it are kept, so a close without an answer gives "", which FailModes and
    // LifetimeCapClosesItByItself compare against.
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
}

// HTTP/1.0 keeps no connection open by default, so the close that Exchange waits for follows the
// answer. Content-Length counts bytes, not characters, and tells the service where the body ends.
std::string Post(unsigned short port, const std::string& body) {
    return Exchange(port, "POST /xml-rpc HTTP/1.0\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Needs a full header block in `http`; the 4 skips the blank line's own bytes. The result is still
// compressed when the service answered in gzip, hence the GunzipString around many calls.
std::string Body(const std::string& http) {
    return http.substr(http.find("\r\n\r\n") + 4);
}

// Blanks between the tags, an escaped ampersand and a struct inside an array make this a harder
// parse than the LogIn call. 3221225472 is 3 * 2^30, more than a signed 32-bit int holds, so the
// size travels as a double.
const char kSearch[] =
    "<?xml version=\"1.0\"?><methodCall>  <methodName>SearchSubtitles</methodName>  <params>"
    "    <param>      <value><string>tok&amp;en</string></value>    </param>  <param>   <value>"
    "    <array>     <data>      <value>       <struct>        <member>         "
    "<name>sublanguageid</name>         <value><string>hun,eng</string>         </value>"
    "        </member>        <member>         <name>moviebytesize</name>         "
    "<value><double>3221225472</double></value>        </member>       </struct>      "
    "</value>     </data>    </array>   </value>  </param> </params></methodCall>";

// Sends one call of each kind and then reads back what the service recorded, so both the answers
// and the record are checked against the same two requests.
TEST(LocalService, AnswersAndRecordsXmlRpcCalls) {
    LocalService service;
    FakeConfig config;
    config.token = "tok123";
    config.subtitles = GeneratedSubtitles(3);
    service.Configure(config);

    const std::string login = Post(service.Port(), "<methodCall><methodName>LogIn</methodName>"
                                                   "<params><param><value><string>a&lt;b</string>"
                                                   "</value></param></params></methodCall>");
    // rfind with position 0 can match at the start alone, so a result of 0 means "begins with" and
    // the rest of the string isn't scanned.
    EXPECT_EQ(login.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The line break and indentation are part of the text looked for, so a change in the answer's
    // layout fails this check even when the XML means the same.
    EXPECT_NE(
        GunzipString(Body(login)).find("<name>token</name>\n      <value><string>tok123</string>"),
        std::string::npos);

    const std::string search = GunzipString(Body(Post(service.Port(), kSearch)));
    EXPECT_NE(search.find("<name>MovieName</name>"), std::string::npos);
    EXPECT_NE(search.find("Tom &amp; Jerry"), std::string::npos);

    // Calls come back in order of arrival, with entities decoded: "a&lt;b" was sent and "a<b" is
    // recorded.
    const auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "LogIn");
    EXPECT_EQ(calls[0].params, std::vector<std::string>{"a<b"});
    EXPECT_EQ(calls[1].method, "SearchSubtitles");
    // The second parameter is an array and has no text of its own, so it is recorded as "". Its
    // struct members are reached by name through Member, which gives nullopt for a name that
    // wasn't sent.
    EXPECT_EQ(calls[1].params, (std::vector<std::string>{"tok&en", ""}));
    EXPECT_EQ(calls[1].Member("sublanguageid"), "hun,eng");
    EXPECT_EQ(calls[1].Member("moviebytesize"), "3221225472");
    EXPECT_EQ(calls[1].Member("imdbid"), std::nullopt);
    EXPECT_EQ(service.Requests().size(), 2u);
}

// Calls the answer builders directly, with no service running, so the strings are plain XML and
// need no GunzipString.
TEST(LocalService, ConfiguredVariantsOfTheAnswers) {
    FakeConfig refused;
    refused.refuseLogIn = true;
    const std::string noToken = MakeLogInAnswer(refused);
    EXPECT_EQ(noToken.find("token"), std::string::npos);
    EXPECT_NE(noToken.find("401 Unauthorized"), std::string::npos);

    FakeConfig limits;
    // A default FakeConfig already holds download limits, which this arrow relies on; the reset
    // below empties the optional, and the whole download_limits block then disappears from the
    // answer.
    limits.downloadLimits->limit_check_by = "User_ID";
    EXPECT_NE(MakeNoOperationAnswer(limits).find("<value><int>200</int></value>"),
              std::string::npos);
    EXPECT_NE(MakeNoOperationAnswer(limits).find("<string>User_ID</string>"), std::string::npos);
    limits.downloadLimits.reset();
    EXPECT_EQ(MakeNoOperationAnswer(limits).find("download_limits"), std::string::npos);

    // A subtitle is edited in both directions: Omit takes a member out of the answer, Others gives
    // members by name and value. The second argument of MakeSearchAnswer replaces the status text.
    Subtitle odd = GeneratedSubtitles(1).front();
    odd.Omit = {"MovieYear"};
    odd.Others = {{"SubFormat", "sub"}, {"Extra", "x"}};
    const std::string one = MakeSearchAnswer({odd}, "206 Partial");
    EXPECT_EQ(one.find("MovieYear"), std::string::npos);
    EXPECT_NE(one.find("<name>SubFormat</name><value><string>sub<"), std::string::npos);
    EXPECT_NE(one.find("<name>Extra</name>"), std::string::npos);
    EXPECT_NE(one.find("206 Partial"), std::string::npos);
}

TEST(LocalService, GeneratedAnswersHaveRealisticSize) {
    const std::string xml = MakeSearchAnswer(500);
    // For 500 subtitles the two bounds mean roughly 4000 to 6400 bytes each, so shortening the
    // generated data noticeably will fail here.
    EXPECT_GT(xml.size(), 2'000'000u);
    EXPECT_LT(xml.size(), 3'200'000u);
    // Angle brackets must be escaped while the apostrophe stays as it is; the next check wants the
    // accented letter as raw UTF-8, not as a character reference.
    EXPECT_NE(xml.find("&lt;Director's Cut&gt;"), std::string::npos);
    EXPECT_NE(xml.find("Amélie"), std::string::npos);
}

// Each scripted answer serves one request and is then used up; the third request finds none left
// and gets the normal fake answer.
TEST(LocalService, ScriptedAnswersComeInOrderThenTheFakeAnswers) {
    LocalService service;
    service.Script("HTTP/1.0 204 No Content\r\n\r\n");
    // Two pieces with a 50 ms pause before the second, split in the middle of the header block.
    // The client must still see one continuous answer.
    service.Script(ScriptedAnswer{
        {{"HTTP/1.0 200 OK\r\n", {}}, {"\r\nhello", std::chrono::milliseconds(50)}}, {}});
    EXPECT_EQ(Post(service.Port(), "one"), "HTTP/1.0 204 No Content\r\n\r\n");
    EXPECT_EQ(Post(service.Port(), "two"), "HTTP/1.0 200 OK\r\n\r\nhello");
    EXPECT_EQ(Post(service.Port(), "<methodCall><methodName>LogOut</methodName></methodCall>")
                  .rfind("HTTP/1.1 200 OK", 0),
              0u);
    // Requests holds the raw bytes of all three, scripted or not, while Calls counts one: the two
    // answered from the script aren't recorded as XML-RPC calls.
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "POST /xml-rpc HTTP/1.0\r\nContent-Length: 3\r\n\r\none");
    EXPECT_EQ(service.Calls().size(), 1u);
}

TEST(LocalService, FailModes) {
    LocalService service;
    FakeConfig config;
    // Failures are keyed by method name. Close drops the connection without a byte, so Post gives
    // ""; Http500 still sends a status line.
    config.fail["LogIn"] = FailMode::Close;
    config.fail["NoOperation"] = FailMode::Http500;
    service.Configure(config);
    EXPECT_EQ(Post(service.Port(), "<methodName>LogIn</methodName>"), "");
    EXPECT_EQ(
        Post(service.Port(), "<methodName>NoOperation</methodName>").rfind("HTTP/1.1 500 ", 0), 0u);
}

// Announces 8 * 1024 * 1024 + 1 = 8388609 bytes, one over the limit, and sends none of them.
// RequestReader must decide on the header block alone, because waiting for the body would leave
// both sides waiting.
TEST(LocalService, RefusesAnOversizedRequestBeforeReadingItsBody) {
    LocalService service;
    const std::string head =
        "POST /xml-rpc HTTP/1.1\r\nContent-Length: " + std::to_string(kMaxRequestBytes + 1) +
        "\r\n\r\n";
    const RawReply reply = RawConnection(service.Port()).SendBytes(head);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.Header("Connection"), "close");
    // The refused request leaves no trace in the record, and the request after it shows that the
    // service goes on with new connections.
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_EQ(
        Post(service.Port(), "<methodName>NoOperation</methodName>").rfind("HTTP/1.1 200 ", 0), 0u);
}

TEST(LocalService, LifetimeCapClosesItByItself) {
    ServiceOptions options;
    // The cap of 100 ms ends the service long before the 30 second pause of the scripted answer is
    // over, so the client sees a close with no bytes.
    options.lifetime = std::chrono::milliseconds(100);
    LocalService service(options);
    service.Script(ScriptedAnswer{{{"never sent", std::chrono::seconds(30)}}, {}});
    EXPECT_EQ(Post(service.Port(), "x"), "");
}

// quenmark-testservice run with `args`: its port, and its end when its
// standard input closes.
class ServiceProcess {
public:
    // Starts the child with a pipe on its standard input and one on its output, then blocks until
    // it prints its port. If that fails, Port() stays 0, which the tests check first.
    explicit ServiceProcess(std::vector<std::string> args) {
        int in[2], out[2];
        // Close-on-exec keeps the parent's ends out of the child. If the child inherited in[1], it
        // would hold its own input open and wouldn't see the end of file that Stop relies on.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copy, so these two descriptors survive into the new
        // program.
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        args.insert(args.begin(), QUENMARK_TESTSERVICE_EXE);
        // The pointers refer to the strings in `args`, so this comes after the insert, which may
        // move them. posix_spawn wants a null pointer at the end.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        // The child's ends are closed in the parent too. While it held out[1], a child that died
        // before printing would leave fscanf waiting instead of meeting end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        lines_ = ::fdopen(out[0], "r");
        unsigned port = 0;
        if (pid_ != 0 && std::fscanf(lines_, "PORT %u", &port) == 1)
            port_ = static_cast<unsigned short>(port);
    }
    ~ServiceProcess() {
        // Stop sets pid_ to 0, so a test that has already stopped the process isn't made to wait
        // for it again here.
        if (pid_ != 0 && Stop() == -1)
            ADD_FAILURE() << "quenmark-testservice did not exit when its stdin closed";
        std::fclose(lines_);
    }
    unsigned short Port() const { return port_; }

    // Closes its standard input; the exit status, or -1 when it had to be killed.
    int Stop() {
        if (stdin_ >= 0)
            ::close(stdin_);
        stdin_ = -1;
        int status = -1;
        // Polls for up to 200 * 25 ms = 5 seconds. While the child runs, waitpid returns 0 and
        // leaves `status` at -1, which is how the next test tells a timeout from an exit.
        for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            ::usleep(25'000);
        if (status == -1) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
        // A child ended by a signal gives 128, so it can be confused neither with exit status 0
        // nor with the -1 of a timeout.
        return status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    }

private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    FILE* lines_ = nullptr;
    unsigned short port_ = 0;
};

TEST(LocalService, ProcessServesAndStopsWhenItsStdinCloses) {
    ServiceProcess process({"--results", "2"});
    ASSERT_NE(process.Port(), 0);
    const std::string search = GunzipString(Body(Post(process.Port(), kSearch)));
    // Generation is repeatable, so the test can build the second subtitle itself and look for its
    // escaped release name in what the other process sent.
    EXPECT_NE(search.find(EscapeXml(GeneratedSubtitles(2)[1].MovieReleaseName)), std::string::npos);
    EXPECT_EQ(process.Stop(), 0);
}

TEST(LocalService, ProcessServesTheRestFace) {
    ServiceProcess process({"--rest", "--results", "60", "--api-key", "k1", "--user", "bob:pw"});
    ASSERT_NE(process.Port(), 0);
    const std::string login = R"({"username":"bob","password":"pw"})";
    // HTTP/1.1 keeps connections open by default; without "Connection: close" Exchange would go on
    // reading after the answer.
    const std::string answer =
        Exchange(process.Port(), "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nApi-Key: k1\r\n"
                                 "User-Agent: T v1\r\nContent-Type: application/json\r\n"
                                 "Connection: close\r\nContent-Length: " +
                                     std::to_string(login.size()) + "\r\n\r\n" + login);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    // Every search gets the whole catalogue, whatever it asks for.
    const std::string search =
        Exchange(process.Port(), "GET /api/v1/subtitles?moviehash=0123456789abcdef HTTP/1.1\r\n"
                                 "Api-Key: k1\r\nUser-Agent: T v1\r\nConnection: close\r\n\r\n");
    EXPECT_NE(search.find("\"total_count\":60,"), std::string::npos);
    EXPECT_NE(search.find("\"moviehash_match\":true"), std::string::npos);
    EXPECT_EQ(process.Stop(), 0);
}

TEST(LocalService, ServesSubtitleFilesAsGzipAndZipAndCountsThem) {
    LocalService service;
    FakeConfig config;
    config.subtitles = GeneratedSubtitles(2);
    // The literal is split after \xe8 because the "a" that follows is a hex digit and would be
    // read as part of the escape. These bytes aren't valid UTF-8, so a conversion on the way would
    // show.
    const std::string cp1250 = "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xe8"
                               "au \x9a\xe9\r\n";
    config.subtitles[1].FileBytes = cp1250;
    config.subtitles[1].Others = {{"SubEncoding", "CP1250"}};
    service.Configure(config);

    const std::string search = GunzipString(Body(Post(service.Port(), kSearch)));
    const std::string base = "http://127.0.0.1:" + std::to_string(service.Port());
    // Looks a member up in the service's own configuration, so the links compared with the search
    // answer are the ones for this port. An unknown name gives "".
    const auto member = [&](std::size_t index, const std::string& name) {
        for (const auto& [n, v] : SubtitleMembers(service.Config().subtitles[index], index))
            if (n == name)
                return v;
        return std::string();
    };
    const std::string gz = member(1, "SubDownloadLink");
    const std::string zip = member(1, "ZipDownloadLink");
    ASSERT_EQ(gz.rfind(base + "/download/", 0), 0u) << gz;
    ASSERT_EQ(zip.rfind(base + "/download/", 0), 0u) << zip;
    EXPECT_NE(search.find("<string>" + gz + "</string>"), std::string::npos);
    EXPECT_NE(search.find("<name>SubEncoding</name><value><string>CP1250<"), std::string::npos);
    // A subtitle without bytes keeps the links it always had.
    EXPECT_EQ(member(0, "ZipDownloadLink"), GeneratedSubtitles(2)[0].ZipDownloadLink);

    const auto get = [&](const std::string& link) {
        return Exchange(service.Port(),
                        "GET " + link.substr(base.size()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    };
    EXPECT_EQ(GunzipString(Body(get(gz))), cp1250);
    const std::string archive = Body(get(zip));
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the bytes in the ownership of `archive`, which must therefore outlive the zip
    // handle. Once opened, the source belongs to `opened` and is released by zip_close.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(zip_get_num_entries(opened, 0), 2);
    EXPECT_EQ(std::string(zip_get_name(opened, 0, 0)), member(1, "SubFileName"));
    EXPECT_EQ(std::string(zip_get_name(opened, 1, 0)), "readme.txt");
    // Eight bytes of room beyond the expected size let an entry that is too long show itself,
    // instead of being cut to a matching length. The resize then shrinks to what was read.
    std::string inside(cp1250.size() + 8, '\0');
    zip_file_t* entry = zip_fopen_index(opened, 0, 0);
    inside.resize(static_cast<std::size_t>(zip_fread(entry, inside.data(), inside.size())));
    zip_fclose(entry);
    zip_close(opened);
    EXPECT_EQ(inside, cp1250);
    EXPECT_EQ(get(base + "/download/sub/0").rfind("HTTP/1.1 404 ", 0), 0u);

    // Three downloads were asked for and two count: the gzip and the zip. The 404 adds nothing,
    // and the limits below must be fetched after them.
    EXPECT_EQ(service.XmlRpcDownloads(), 2u);
    const std::string limits = GunzipString(Body(
        Post(service.Port(), "<methodCall><methodName>NoOperation</methodName></methodCall>")));
    EXPECT_NE(limits.find("<name>client_24h_download_count</name>\n          <value><int>5</int>"),
              std::string::npos)
        << limits;
}

} // namespace
} // namespace quenmark::test
