// The local test service itself: what other tests rely on when they use it.

#include "tests/service/LocalService.h"

#include "api/Gunzip.h"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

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
    asio::read(socket, asio::dynamic_buffer(answer), ec);
    return answer;
}

std::string Post(unsigned short port, const std::string& body) {
    return Exchange(port, "POST /xml-rpc HTTP/1.0\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string Body(const std::string& http) {
    return http.substr(http.find("\r\n\r\n") + 4);
}

const char kSearch[] =
    "<?xml version=\"1.0\"?><methodCall>  <methodName>SearchSubtitles</methodName>  <params>"
    "    <param>      <value><string>tok&amp;en</string></value>    </param>  <param>   <value>"
    "    <array>     <data>      <value>       <struct>        <member>         "
    "<name>sublanguageid</name>         <value><string>hun,eng</string>         </value>"
    "        </member>        <member>         <name>moviebytesize</name>         "
    "<value><double>3221225472</double></value>        </member>       </struct>      "
    "</value>     </data>    </array>   </value>  </param> </params></methodCall>";

TEST(LocalService, AnswersAndRecordsXmlRpcCalls) {
    LocalService service;
    FakeConfig config;
    config.token = "tok123";
    config.subtitles = GeneratedSubtitles(3);
    service.Configure(config);

    const std::string login = Post(service.Port(), "<methodCall><methodName>LogIn</methodName>"
                                                   "<params><param><value><string>a&lt;b</string>"
                                                   "</value></param></params></methodCall>");
    EXPECT_EQ(login.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(
        GunzipString(Body(login)).find("<name>token</name>\n      <value><string>tok123</string>"),
        std::string::npos);

    const std::string search = GunzipString(Body(Post(service.Port(), kSearch)));
    EXPECT_NE(search.find("<name>MovieName</name>"), std::string::npos);
    EXPECT_NE(search.find("Tom &amp; Jerry"), std::string::npos);

    const auto calls = service.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "LogIn");
    EXPECT_EQ(calls[0].params, std::vector<std::string>{"a<b"});
    EXPECT_EQ(calls[1].method, "SearchSubtitles");
    EXPECT_EQ(calls[1].params, (std::vector<std::string>{"tok&en", ""}));
    EXPECT_EQ(calls[1].Member("sublanguageid"), "hun,eng");
    EXPECT_EQ(calls[1].Member("moviebytesize"), "3221225472");
    EXPECT_EQ(calls[1].Member("imdbid"), std::nullopt);
    EXPECT_EQ(service.Requests().size(), 2u);
}

TEST(LocalService, ConfiguredVariantsOfTheAnswers) {
    FakeConfig refused;
    refused.refuseLogIn = true;
    const std::string noToken = MakeLogInAnswer(refused);
    EXPECT_EQ(noToken.find("token"), std::string::npos);
    EXPECT_NE(noToken.find("401 Unauthorized"), std::string::npos);

    FakeConfig limits;
    limits.downloadLimits->limit_check_by = "User_ID";
    EXPECT_NE(MakeNoOperationAnswer(limits).find("<value><int>200</int></value>"),
              std::string::npos);
    EXPECT_NE(MakeNoOperationAnswer(limits).find("<string>User_ID</string>"), std::string::npos);
    limits.downloadLimits.reset();
    EXPECT_EQ(MakeNoOperationAnswer(limits).find("download_limits"), std::string::npos);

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
    EXPECT_GT(xml.size(), 2'000'000u);
    EXPECT_LT(xml.size(), 3'200'000u);
    EXPECT_NE(xml.find("&lt;Director's Cut&gt;"), std::string::npos);
    EXPECT_NE(xml.find("Amélie"), std::string::npos);
}

TEST(LocalService, ScriptedAnswersComeInOrderThenTheFakeAnswers) {
    LocalService service;
    service.Script("HTTP/1.0 204 No Content\r\n\r\n");
    service.Script(ScriptedAnswer{
        {{"HTTP/1.0 200 OK\r\n", {}}, {"\r\nhello", std::chrono::milliseconds(50)}}, {}});
    EXPECT_EQ(Post(service.Port(), "one"), "HTTP/1.0 204 No Content\r\n\r\n");
    EXPECT_EQ(Post(service.Port(), "two"), "HTTP/1.0 200 OK\r\n\r\nhello");
    EXPECT_EQ(Post(service.Port(), "<methodCall><methodName>LogOut</methodName></methodCall>")
                  .rfind("HTTP/1.1 200 OK", 0),
              0u);
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "POST /xml-rpc HTTP/1.0\r\nContent-Length: 3\r\n\r\none");
    EXPECT_EQ(service.Calls().size(), 1u);
}

TEST(LocalService, FailModes) {
    LocalService service;
    FakeConfig config;
    config.fail["LogIn"] = FailMode::Close;
    config.fail["NoOperation"] = FailMode::Http500;
    service.Configure(config);
    EXPECT_EQ(Post(service.Port(), "<methodName>LogIn</methodName>"), "");
    EXPECT_EQ(
        Post(service.Port(), "<methodName>NoOperation</methodName>").rfind("HTTP/1.1 500 ", 0), 0u);
}

TEST(LocalService, LifetimeCapClosesItByItself) {
    ServiceOptions options;
    options.lifetime = std::chrono::milliseconds(100);
    LocalService service(options);
    service.Script(ScriptedAnswer{{{"never sent", std::chrono::seconds(30)}}, {}});
    EXPECT_EQ(Post(service.Port(), "x"), "");
}

TEST(LocalService, ProcessServesAndStopsWhenItsStdinCloses) {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char exe[] = QUENMARK_TESTSERVICE_EXE;
    char results[] = "--results";
    char two[] = "2";
    char* argv[] = {exe, results, two, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);

    FILE* lines = ::fdopen(out[0], "r");
    unsigned port = 0;
    EXPECT_EQ(std::fscanf(lines, "PORT %u", &port), 1);
    if (port != 0) {
        const std::string search =
            GunzipString(Body(Post(static_cast<unsigned short>(port), kSearch)));
        EXPECT_EQ(GeneratedSubtitles(2).size(), 2u);
        EXPECT_NE(search.find(EscapeXml(GeneratedSubtitles(2)[1].MovieReleaseName)),
                  std::string::npos);
    }

    ::close(in[1]); // the service must now exit by itself
    int status = -1;
    for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        ::usleep(25'000);
    if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "quenmark-testservice did not exit when its stdin closed";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::fclose(lines);
}

} // namespace
} // namespace quenmark::test
