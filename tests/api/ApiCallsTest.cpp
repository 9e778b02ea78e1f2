// The six calls end to end against the XML-RPC face, plain and over TLS.

#include "tests/api/ApiTestSupport.h"
#include "tests/service/LocalService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmark::test {
namespace {

// The calls run one after another, and the service's record is read by index further down, so
// calls added or moved here shift the indexes 0 to 5 there.
TEST(ApiCalls, EachCallSendsItsValuesAndReturnsTheAnswer) {
    LocalService service;
    FakeConfig config;
    config.token = "tok42";
    config.subtitles = GeneratedSubtitles(4);
    service.Configure(config);
    // Declared after the service, so it is destroyed before it.
    ScopedEndpoint endpoint(service.Endpoint());

    std::string login, noop, byHash, byImdb, byQuery, logout;
    ApiLogIn("", "", "en", "Torvanic - Quenmark v1.0", login);
    ApiNoOperation("tok42", noop);
    // The size is 3 GiB, more than a signed 32-bit integer holds (2147483647), so a narrowing
    // anywhere on the way would show in the moviebytesize member.
    ApiSearchByHash("tok42", "hun,eng", "8e245d9679d31e12", 3221225472LL, byHash);
    ApiSearchByImdbId("tok42", "eng", 111161, byImdb);
    // The query mixes a letter outside ASCII with & and <, which XML must escape. The service has
    // to read back the very same text, which is checked on calls[4].
    ApiSearchByQuery("tok42", "all", "Amélie & <Co>", "", "", "", byQuery);
    ApiLogOut("", logout);

    EXPECT_EQ(login, MakeLogInAnswer(config));
    EXPECT_EQ(noop, MakeNoOperationAnswer(config));
    EXPECT_EQ(byHash, MakeSearchAnswer(config.subtitles));
    // The fake answers the three kinds of search from the same subtitles, so the two later answers
    // are compared with the first, which was checked against the generated document.
    EXPECT_EQ(byImdb, byHash);
    EXPECT_EQ(byQuery, byHash);
    EXPECT_EQ(logout, MakeLogOutAnswer());

    const auto calls = service.Calls();
    // An assertion, not an expectation: the lines below index up to calls[5] and would read past
    // the end if a call were missing.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].method, "LogIn");
    EXPECT_EQ(calls[0].params,
              (std::vector<std::string>{"", "", "en", "Torvanic - Quenmark v1.0"}));
    EXPECT_EQ(calls[1].method, "NoOperation");
    EXPECT_EQ(calls[1].params, std::vector<std::string>{"tok42"});
    EXPECT_EQ(calls[2].method, "SearchSubtitles");
    EXPECT_EQ(calls[2].params.at(0), "tok42");
    // Compares the full list of pairs, so an extra member, a missing one or a changed order fails
    // as well.
    EXPECT_EQ(calls[2].members,
              (std::vector<std::pair<std::string, std::string>>{{"sublanguageid", "hun,eng"},
                                                                {"moviehash", "8e245d9679d31e12"},
                                                                {"moviebytesize", "3221225472"}}));
    EXPECT_EQ(calls[3].Member("imdbid"), "111161");
    EXPECT_EQ(calls[4].Member("query"), "Amélie & <Co>");
    EXPECT_EQ(calls[4].Member("season"), "");
    EXPECT_EQ(calls[4].Member("tag"), "");
    EXPECT_EQ(calls[5].method, "LogOut");
    // An empty token still goes out as one empty parameter; it is not left out of the call.
    EXPECT_EQ(calls[5].params, std::vector<std::string>{""});
}

// Both answers start as "stale", so a call that fails without touching its output would be
// noticed: failure must clear the string. One call loses its connection, the other gets an HTTP
// error status.
TEST(ApiCalls, ServiceFailuresGiveAnEmptyAnswer) {
    LocalService service;
    FakeConfig config;
    config.fail["LogIn"] = FailMode::Close;
    config.fail["NoOperation"] = FailMode::Http500;
    service.Configure(config);
    ScopedEndpoint endpoint(service.Endpoint());
    std::string login = "stale", noop = "stale";
    ApiLogIn("u", "p", "en", "id", login);
    ApiNoOperation("t", noop);
    EXPECT_EQ(login, "");
    EXPECT_EQ(noop, "");
}

// A CA made for this test run, trusted through SSL_CERT_FILE.
class Tls : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests share one authority instead of
    // each making its own.
    static void SetUpTestSuite() { ca_ = new TestCa; }
    static void TearDownTestSuite() {
        delete ca_;
        ca_ = nullptr;
    }
    static TestCa* ca_;

    // Needs `ca_`, so it may be called only between the suite's set-up and tear-down. The names
    // are those the certificate is valid for; a test picks them to match or to miss the host it
    // calls.
    static ServiceOptions WithCertificate(const std::vector<std::string>& names) {
        ServiceOptions options;
        options.tls = ca_->Issue(names);
        return options;
    }
};
TestCa* Tls::ca_ = nullptr;

// One certificate carries both an IP address and a host name, and the loop connects once by each,
// so both ways of matching a name are covered. The two requests are then read in the order of the
// loop.
TEST_F(Tls, SameRequestBytesInsideAVerifiedConnection) {
    TrustedCaFile trust(ca_->CertPem());
    LocalService service(WithCertificate({"127.0.0.1", "localhost"}));
    for (const char* host : {"127.0.0.1", "localhost"}) {
        ScopedEndpoint endpoint(service.Endpoint(host));
        std::string answer;
        ApiLogOut("tok", answer);
        EXPECT_EQ(answer, MakeLogOutAnswer()) << host;
    }
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string body = LogOutRequest("tok");
    const std::string port = std::to_string(service.Port());
    // The first request is compared byte for byte, header order included. Content-Length is worked
    // out from the body, and the Host header carries the port because the service does not listen
    // on the scheme's default one.
    EXPECT_EQ(requests[0],
              "POST /xml-rpc HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Type: text/xml\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) + "\r\nHost: 127.0.0.1:" + port +
                  "\r\nAccept: */*\r\nAccept-Encoding: gzip\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n" +
                  body);
    // For the second request only the Host header matters: it must follow the name used in the
    // endpoint, not the address behind it.
    EXPECT_NE(requests[1].find("\r\nHost: localhost:" + port + "\r\n"), std::string::npos);
}

// The authority is trusted here, so the host name is the one thing wrong and the failure must come
// from the name check.
TEST_F(Tls, CertificateForAnotherHostFails) {
    TrustedCaFile trust(ca_->CertPem());
    LocalService service(WithCertificate({"other.example"}));
    for (const char* host : {"127.0.0.1", "localhost"}) {
        ScopedEndpoint endpoint(service.Endpoint(host));
        std::string answer = "stale";
        ApiLogOut("tok", answer);
        EXPECT_EQ(answer, "") << host;
    }
    EXPECT_TRUE(service.Requests().empty()); // nothing was sent to an unverified peer
}

// The reverse of the test before: the certificate names the right host, but the trusted file holds
// another authority than the one that issued it.
TEST_F(Tls, UntrustedAuthorityFails) {
    TestCa stranger;
    TrustedCaFile trust(stranger.CertPem());
    LocalService service(WithCertificate({"127.0.0.1"}));
    ScopedEndpoint endpoint(service.Endpoint());
    std::string answer = "stale";
    ApiNoOperation("tok", answer);
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(Tls, PlainHttpAnswerToATlsClientFails) {
    TrustedCaFile trust(ca_->CertPem());
    LocalService plain;
    ScriptedAnswer plainAnswer{{{HttpResponse(200, "OK", Gzip(MakeLogOutAnswer())), {}}}, {}};
    // A TLS client opens with its handshake, not with an HTTP request, so the script must answer
    // without waiting for a request.
    plainAnswer.waitForRequest = false;
    plain.Script(plainAnswer);
    // Written out by hand because the service speaks plain HTTP while the client has to be told
    // https.
    ScopedEndpoint endpoint("https://127.0.0.1:" + std::to_string(plain.Port()) + "/xml-rpc");
    std::string answer = "stale";
    ApiLogOut("tok", answer);
    EXPECT_EQ(answer, "");
}

} // namespace
} // namespace quenmark::test
