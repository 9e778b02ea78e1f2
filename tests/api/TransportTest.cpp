// PostXmlRpcRequest over real loopback connections to the local test service.

#include "api/Connection.h"
#include "api/Endpoint.h"
#include "tests/api/ApiTestSupport.h"
#include "tests/service/LocalService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quenmark::test {
namespace {

using namespace std::chrono_literals;

// Sends XML-RPC calls over loopback sockets to a scripted service, then checks how endpoints are
// parsed and how the dispatch hook behaves. A test queues answers with Script, makes the call, and
// compares the text returned and, where it matters, the requests and connections the service
// recorded. Post takes its address from the current endpoint setting and shows a failure as an
// empty string, whereas PostXmlRpc is given the address and returns a CallResult with the kind of
// failure. The endpoint setting and the AntiFreeze instance outlive a single test, hence the
// scoped helpers around changes to them.
const std::string kXml = MakeLogOutAnswer();

// The complete head as one string. Tests compare it with the recorded request byte for byte, so
// the order of the headers, their spelling and the HTTP/1.0 version are all part of what is
// checked.
std::string Head(unsigned short port, std::size_t length, const std::string& path = "/xml-rpc") {
    return "POST " + path +
           " HTTP/1.0\r\n"
           "Connection: Keep-Alive\r\n"
           "Content-Type: text/xml\r\n"
           "Content-Length: " +
           std::to_string(length) +
           "\r\n"
           "Host: 127.0.0.1:" +
           std::to_string(port) +
           "\r\n"
           "Accept: */*\r\n"
           "Accept-Encoding: gzip\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
           "\r\n";
}

TEST(Transport, RequestOnTheWire) {
    LocalService service;
    // The empty body must still be sent with "Content-Length: 0", and the 200,000 bytes must
    // arrive whole behind their head.
    const std::vector<std::string> bodies = {"", "<x/>", LogInRequest("a&b", "pw", "en", "id"),
                                             std::string(200'000, 'q')};
    {
        ScopedEndpoint endpoint(service.Endpoint());
        for (const std::string& body : bodies) {
            service.Script(HttpResponse(200, "OK", Gzip(kXml)));
            EXPECT_EQ(Post(body), kXml);
        }
    }
    {
        // The query string belongs to the request target and has to reach the request line
        // unchanged.
        ScopedEndpoint endpoint("http://127.0.0.1:" + std::to_string(service.Port()) +
                                "/other/path?x=1");
        service.Script(HttpResponse(200, "OK", Gzip(kXml)));
        EXPECT_EQ(Post("b"), kXml);
    }
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), bodies.size() + 1);
    for (std::size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(requests[i], Head(service.Port(), bodies[i].size()) + bodies[i]) << i;
    EXPECT_EQ(requests.back(), Head(service.Port(), 1, "/other/path?x=1") + "b");
    EXPECT_EQ(service.Connections(), bodies.size() + 1); // one connection per call
}

struct AnswerCase {
    const char* name;
    ScriptedAnswer answer;
    // Both a failed call and an empty answer show as "", so these cases do not tell the two apart.
    std::string expected;
};

ScriptedAnswer Bytes(std::string bytes) {
    // Each piece carries the pause before it is sent; the last value is how long the connection
    // stays open after the final piece.
    return ScriptedAnswer{{{std::move(bytes), 0ms}}, 0ms};
}

// The gzip answer in pieces of `size` bytes, `gap` apart.
ScriptedAnswer Dribbled(const std::string& bytes, std::size_t size, std::chrono::milliseconds gap) {
    ScriptedAnswer a;
    for (std::size_t at = 0; at < bytes.size(); at += size)
        a.pieces.push_back({bytes.substr(at, size), gap});
    return a;
}

// Builds a valid but awkward chunked answer: the first size line is in upper-case hex with a blank
// and an extension, the second in lower case and ended by a bare LF, and a trailer follows the
// last chunk. A body of 351 bytes is split into 175 and 176, giving "AF ; odd=1" and "b0".
std::string Chunked(const std::string& body) {
    std::string out =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n";
    const std::size_t half = body.size() / 2;
    char size[32];
    std::snprintf(size, sizeof size, "%zX ; odd=1", half);
    out += std::string(size) + "\r\n" + body.substr(0, half) + "\r\n";
    // The rest is taken by subtraction, so a body of odd length does not lose its last byte.
    std::snprintf(size, sizeof size, "%zx", body.size() - half);
    out += std::string(size) + "\n" + body.substr(half) + "\r\n0\r\nX-Checksum: none\r\n\r\n";
    return out;
}

TEST(Transport, ResponseRules) {
    const std::string gz = Gzip(kXml);
    // The long-header case drops the first 17 characters of this answer, the length of "HTTP/1.1
    // 200 OK\r\n", and puts its own status line in front. The truncated case cuts five bytes from
    // the gzip trailer: the reader accepts a body shorter than its Content-Length, so it is the
    // unpacking that has to fail.
    const std::string ok = HttpResponse(200, "OK", gz);
    const AnswerCase cases[] = {
        {"200 with a gzip body", Bytes(ok), kXml},
        {"200 with plain XML", Bytes(HttpResponse(200, "OK", kXml, false)), ""},
        {"Content-Length 0", Bytes("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), ""},
        {"204", Bytes("HTTP/1.1 204 No Content\r\n\r\n"), ""},
        {"500 with a valid gzip body", Bytes(HttpResponse(500, "Internal Server Error", gz)), ""},
        {"100 then 200", Bytes("HTTP/1.1 100 Continue\r\n\r\n" + ok), kXml},
        {"chunked with odd size lines", Bytes(Chunked(gz)), kXml},
        {"close-delimited", Bytes("HTTP/1.0 200 OK\nContent-Encoding: gzip\n\n" + gz), kXml},
        {"close before the headers end", Bytes("HTTP/1.1 200 OK\r\nContent-Len"), ""},
        {"close without a byte", Bytes(""), ""},
        {"a 20,000-character header line",
         Bytes("HTTP/1.1 200 OK\r\nX-Long: " + std::string(20000, 'x') + "\r\n" + ok.substr(17)),
         ""},
        {"Content-Length past what arrives", Bytes(ok.substr(0, ok.size() - 5)), ""},
        {"dribbled slowly", Dribbled(ok, 7, 2ms), kXml},
        {"silent for a while, then the answer", ScriptedAnswer{{{ok, 400ms}}, 0ms}, kXml},
        {"complete answer, connection held open", ScriptedAnswer{{{ok, 0ms}}, 3s}, kXml},
    };
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    for (const AnswerCase& c : cases) {
        service.Script(c.answer);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Post("<request/>"), c.expected) << c.name;
        // A framed answer ends the call; it does not wait for the close.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << c.name;
    }
}

TEST(Transport, RedirectIsNotFollowed) {
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    // The redirect points back to this service, where a good answer is queued next. Following it
    // would show twice, as kXml instead of "" and as a second connection.
    service.Script("HTTP/1.1 302 Found\r\nLocation: " + service.Endpoint() +
                   "\r\nContent-Length: 0\r\n\r\n");
    service.Script(HttpResponse(200, "OK", Gzip(kXml)));
    EXPECT_EQ(Post("<r/>"), "");
    EXPECT_EQ(service.Connections(), 1u);
}

TEST(Transport, FailingAnswerHeldOpenIsDrainedForTwoSecondsAtMost) {
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    // Only 3 of the 100 announced bytes come and the connection then stays open for 20 s, so
    // neither the body count nor the close can end the drain early.
    service.Script(
        ScriptedAnswer{{{"HTTP/1.1 500 Oops\r\nContent-Length: 100\r\n\r\nabc", 0ms}}, 20s});
    EXPECT_EQ(XmlRpcTimeOuts{}.drainMs, 2000);
    // A short drain time-out, so the case need not sit through the default.
    ExchangeOptions options;
    options.timeOuts.drainMs = 300;
    const auto start = std::chrono::steady_clock::now();
    const CallResult result = PostXmlRpc(service.Endpoint(), "<r/>", options);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.Failure().kind, FailureKind::HttpStatus);
    EXPECT_GE(took, 280ms);
    // Well under the 20 s hold, which shows that the drain time-out ended the call and not the
    // service's close.
    EXPECT_LT(took, 10s);
}

TEST(Transport, WaitingForDataDispatchesAfterEachSilentSlice) {
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    service.Script(ScriptedAnswer{{{HttpResponse(200, "OK", Gzip(kXml)), 500ms}}, 0ms});
    int dispatched = 0;
    ScopedHook hook([&] { ++dispatched; });
    EXPECT_EQ(Post("<r/>"), kXml);
    EXPECT_GE(dispatched, 5); // about ten slices of 50 ms
    EXPECT_LE(dispatched, 12);
}

TEST(Transport, InactiveAntiFreezeDoesNotDispatch) {
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    // At 50 ms a slice, this silence would give about four dispatches if AntiFreeze were active.
    // The call must still wait for its answer and get it.
    service.Script(ScriptedAnswer{{{HttpResponse(200, "OK", Gzip(kXml)), 200ms}}, 0ms});
    int dispatched = 0;
    ScopedHook hook([&] { ++dispatched; });
    const ScopedAntiFreeze inactive;
    inactive->Active = false;
    EXPECT_EQ(Post("<r/>"), kXml);
    EXPECT_EQ(dispatched, 0);
}

TEST(Transport, NestedCallFromTheHookRunsToItsEndFirst) {
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    // Differs from kXml, so the events show which call received which answer.
    const std::string outerXml = MakeLogInAnswer(FakeConfig{});
    // Answers are handed out in the order of the connections. The outer call has already connected
    // and is waiting when the hook starts the inner one, so its answer is queued first.
    service.Script(ScriptedAnswer{{{HttpResponse(200, "OK", Gzip(outerXml)), 300ms}}, 0ms});
    service.Script(HttpResponse(200, "OK", Gzip(kXml)));
    std::vector<std::string> events;
    bool nested = false;
    ScopedHook hook([&] {
        if (nested)
            return;
        // Set before the nested call, because that call may wait and dispatch this same hook
        // again; set afterwards, the hook could start call within call.
        nested = true;
        std::string inner;
        ApiNoOperation("tok", inner); // a second call while the first waits
        events.push_back("inner: " + inner);
    });
    std::string outer;
    ApiLogIn("", "", "en", "id", outer);
    events.push_back("outer: " + outer);
    EXPECT_EQ(events, (std::vector<std::string>{"inner: " + kXml, "outer: " + outerXml}));
    EXPECT_EQ(service.Connections(), 2u);
}

TEST(Transport, AbandonedWaitsEndAsFailuresAndLaterCallsWork) {
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    // The outer answer would come, but only after the waits are given up; the
    // nested call made before that (the close's log-out) still runs to its end.
    service.Script(ScriptedAnswer{{{HttpResponse(200, "OK", Gzip(kXml)), 3s}}, 0ms});
    service.Script(HttpResponse(200, "OK", Gzip(kXml)));
    service.Script(HttpResponse(200, "OK", Gzip(kXml)));
    std::string inner;
    bool closed = false;
    ScopedHook hook([&] {
        if (closed)
            return;
        closed = true;
        ApiLogOut("tok", inner);
        // Called once the log-out has returned, so only the outer wait is still pending and can be
        // given up.
        AntiFreeze::Instance().AbandonPendingWaits();
    });
    // A starting value that is neither answer nor failure, so the "" below proves that the call
    // cleared the string.
    std::string outer = "unset";
    ApiNoOperation("tok", outer);
    EXPECT_EQ(inner, kXml);
    EXPECT_EQ(outer, "");
    // Giving up the pending waits must not stick: a call begun later waits for its answer as
    // usual.
    EXPECT_EQ(Post("<r/>"), kXml);
}

TEST(Transport, RefusedConnectionFails) {
    ScopedEndpoint endpoint(DeadEndpoint());
    EXPECT_EQ(Post("<r/>"), "");
}

TEST(Transport, ConnectThatNeverCompletesIsAbandonedAfterTheBudget) {
    HangingListener hanging;
    ScopedEndpoint endpoint(hanging.Endpoint());
    int dispatched = 0;
    {
        ScopedHook hook([&] { ++dispatched; });
        ExchangeOptions options;
        options.timeOuts.connectMs = 300;
        const auto start = std::chrono::steady_clock::now();
        const CallResult result = PostXmlRpc(hanging.Endpoint(), "<r/>", options);
        ASSERT_FALSE(result.Ok());
        EXPECT_EQ(result.Failure().kind, FailureKind::ConnectTimeOut);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
    EXPECT_EQ(dispatched, 6); // one per 50 ms slice of the 300 ms budget
}

TEST(Transport, EveryAddressOfTheHostIsTriedUntilOneTakesTheCall) {
    // This machine's "localhost" may have one address only; a made-up name
    // with two stands in: ::1 first, where nothing listens, then 127.0.0.1.
    LocalService service;
    const std::string name = "several.localhost";
    const std::string url = "http://" + name + ":" + std::to_string(service.Port()) + "/xml-rpc";
    struct Case {
        std::vector<std::string> addresses;
        bool answers;
    };
    // The second case shows that ::1 alone is refused, so the first can succeed only by moving on
    // to 127.0.0.1.
    const Case cases[] = {{{"::1", "127.0.0.1"}, true}, {{"::1"}, false}};
    for (const Case& c : cases) {
        SetTestAddresses(name, c.addresses);
        // No answer is scripted here; the service replies to the log-out by itself, with the same
        // text as kXml.
        const CallResult result = PostXmlRpc(url, LogOutRequest("tok"));
        // Cleared before the assertions, since a failing ASSERT leaves the test at once and would
        // keep the made-up name mapped for later ones.
        SetTestAddresses(name, {});
        ASSERT_EQ(result.Ok(), c.answers) << c.addresses.size();
        if (c.answers)
            EXPECT_EQ(result.Document(), kXml);
        else
            EXPECT_EQ(result.Failure().kind, FailureKind::ConnectRefused);
    }
    // The two cases leave a single request, because the refused one never reached the service. Its
    // Host header must carry the name and not the address that was used.
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_NE(service.Requests()[0].find("\r\nHost: " + name + ":"), std::string::npos);
}

TEST(Transport, NameThatDoesNotResolveFails) {
    // The .invalid domain is reserved and does not resolve on any proper resolver, so no server
    // has to be left out of reach for this.
    const CallResult result = PostXmlRpc("http://no-such-host.invalid/xml-rpc", "<r/>");
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.Failure().kind, FailureKind::NameResolution);
}

TEST(Transport, EndpointThatCannotBeUsedFails) {
    // In turn: an unsupported scheme, no host, port 0, and a port above 65535.
    for (const char* bad :
         {"ftp://127.0.0.1/xml-rpc", "http://", "http://127.0.0.1:0/", "http://127.0.0.1:99999/"}) {
        ScopedEndpoint endpoint(bad);
        EXPECT_EQ(Post("<r/>"), "") << bad;
    }
}

TEST(Transport, ResponseMayBeTheRequestString) {
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    service.Script(HttpResponse(200, "OK", Gzip(kXml)));
    std::string text = "<request/>";
    // Request and response are the same string, so the request must be sent in full before the
    // result is written over it. The service has to see all 10 characters of "<request/>".
    PostXmlRpcRequest(text, text);
    EXPECT_EQ(text, kXml);
    EXPECT_EQ(service.Requests().at(0), Head(service.Port(), 10) + "<request/>");
}

struct EndpointCase {
    const char* url;
    // An IPv6 host is held without its brackets, in the form used to connect; the Host header puts
    // them back, as in "[::1]:8080".
    std::optional<std::string> host; // nullopt: rejected
    unsigned short port;
    std::string path;
    std::string hostHeader;
    bool tls;
};

TEST(Endpoint, Parsing) {
    const EndpointCase cases[] = {
        {"https://api.opensubtitles.org/xml-rpc", "api.opensubtitles.org", 443, "/xml-rpc",
         "api.opensubtitles.org", true},
        {"http://api.opensubtitles.org/xml-rpc", "api.opensubtitles.org", 80, "/xml-rpc",
         "api.opensubtitles.org", false},
        {"HTTP://Example.org:8080", "Example.org", 8080, "/", "Example.org:8080", false},
        {"https://127.0.0.1:80/x", "127.0.0.1", 80, "/x", "127.0.0.1:80", true},
        {"http://127.0.0.1:443/x", "127.0.0.1", 443, "/x", "127.0.0.1:443", false},
        {"http://[::1]:8080/xml-rpc", "::1", 8080, "/xml-rpc", "[::1]:8080", false},
        {"http://h/p?q=1#frag", "h", 80, "/p?q=1", "h", false},
        {"ftp://h/x", std::nullopt, 0, "", "", false},
        {"http://h:0/", std::nullopt, 0, "", "", false},
        {"http://h:65536/", std::nullopt, 0, "", "", false},
        {"http://h:8a/", std::nullopt, 0, "", "", false},
        {"http://user@h/", std::nullopt, 0, "", "", false},
        {"http://h/x\r\nX-Injected: 1", std::nullopt, 0, "", "", false},
        {"http:///x", std::nullopt, 0, "", "", false},
        {"http://[::1/x", std::nullopt, 0, "", "", false},
        {"http://[::1]x/", std::nullopt, 0, "", "", false},
        {"http://h:/p", "h", 80, "/p", "h", false},
        {"http://h?q=1", "h", 80, "/?q=1", "h", false},
    };
    for (const EndpointCase& c : cases) {
        const auto e = ParseEndpoint(c.url);
        // For a rejected URL this is the whole check; the other columns of such a row are
        // placeholders.
        ASSERT_EQ(e.has_value(), c.host.has_value()) << c.url;
        if (!e)
            continue;
        EXPECT_EQ(e->host, *c.host) << c.url;
        EXPECT_EQ(e->port, c.port) << c.url;
        EXPECT_EQ(e->path, c.path) << c.url;
        EXPECT_EQ(e->HostHeader(), c.hostHeader) << c.url;
        EXPECT_EQ(e->tls, c.tls) << c.url;
    }
}

TEST(Endpoint, EnvironmentOverridesTheBuiltInSetting) {
    {
        ScopedEndpoint endpoint("http://127.0.0.1:1/x");
        EXPECT_EQ(ServiceEndpoint(), "http://127.0.0.1:1/x");
    }
    // An empty override counts as none, so the endpoint set at build time applies.
    ScopedEndpoint empty("");
    EXPECT_EQ(ServiceEndpoint(), QUENMARK_SERVICE_ENDPOINT);
}

TEST(AntiFreeze, HookRunsOnlyOnItsOwnThreadAndWhenActive) {
    int calls = 0;
    ScopedHook hook([&] { ++calls; });
    AntiFreeze::Instance().Dispatch();
    // Joined at once, so the other thread's Dispatch is over before Active changes and before
    // calls is read.
    std::thread([] { AntiFreeze::Instance().Dispatch(); }).join();
    AntiFreeze::Instance().Active = false;
    AntiFreeze::Instance().Dispatch();
    AntiFreeze::Instance().Active = true;
    // Of the three dispatches only the first counts: the second came from another thread and the
    // third while inactive.
    EXPECT_EQ(calls, 1);
    // A hook may replace itself while it runs.
    AntiFreeze::Instance().SetDispatchHook(
        [&] { AntiFreeze::Instance().SetDispatchHook([&] { calls += 10; }); });
    AntiFreeze::Instance().Dispatch();
    AntiFreeze::Instance().Dispatch();
    EXPECT_EQ(calls, 11);
}

TEST(AntiFreeze, AScopePutsEverySettingAndTheHookBack) {
    int calls = 0;
    {
        ScopedAntiFreeze changed;
        changed->Active = false;
        changed->IdleTimeOut = 7;
        // The hook refers to a local counter, so one left installed after the scope would be seen
        // by the Dispatch below, which must leave calls at 0.
        changed->SetDispatchHook([&] { ++calls; });
    }
    const AntiFreeze& af = AntiFreeze::Instance();
    EXPECT_TRUE(af.Active);
    EXPECT_EQ(af.IdleTimeOut, 50);
    AntiFreeze::Instance().Dispatch();
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace quenmark::test
