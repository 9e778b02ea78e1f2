// The REST transport over real loopback connections.

#include "rest/CurlTransport.h"
#include "tests/rest/LoopbackHttp.h"
#include "tests/service/LocalService.h"
#include "tests/service/TestCertificates.h"
#include "tests/support/Deflate.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <set>

namespace quenmark::test {
namespace {

using namespace std::chrono_literals;

// Drives CurlTransport over loopback and judges it from both ends: the CurlResult that Perform
// returns, and the exact request bytes the server recorded. A test scripts its answers by path
// before it performs a request built by Get, because a path with nothing queued answers 404. Split
// takes a recorded request apart for comparison, and GzipRun makes bodies whose decoded size sits
// at the cap or one byte above it. In the timing tests the scripted servers hold out longer than
// the transport's limits, so an upper bound on the elapsed time shows that the transport ended the
// call.
constexpr const char* kAgent = "Quenmark v9.8.7";

// Limits wide enough for loopback answers. Tests that provoke a time-out take a copy and tighten
// the limit in question, so they don't have to wait out these values.
CurlOptions Options() {
    CurlOptions options;
    options.userAgent = kAgent;
    options.connectTimeOut = 2s;
    options.silenceTimeOut = 10s;
    return options;
}

// Leaves method and body at their defaults, which go out as a GET without a body. The login and
// logout requests start from this and then set their own method.
CurlRequest Get(std::string url, std::vector<std::string> headers = {}) {
    CurlRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    return request;
}

// The request's lines up to the blank line, the request line first, the
// header lines as a set (libcurl picks their order).
struct Head {
    std::string requestLine;
    std::set<std::string> headers;
    std::string body;
};

// Needs a request that holds the blank line, since the body is counted from it. Each `at` is the
// CRLF before a header line: for "GET / HTTP/1.1\r\nA: 1\r\n\r\nhi" it starts at 14 and `end` is
// 20, the loop stores "A: 1" and moves `at` to 20, and the body starts at 24. Without header lines
// `at` equals `end` at once and the loop is skipped.
Head Split(const std::string& request) {
    Head head;
    const auto end = request.find("\r\n\r\n");
    std::size_t at = request.find("\r\n");
    head.requestLine = request.substr(0, at);
    while (at < end) {
        const auto next = request.find("\r\n", at + 2);
        head.headers.insert(request.substr(at + 2, next - at - 2));
        at = next;
    }
    head.body = request.substr(end + 4);
    return head;
}

// Neither scripted reply closes the connection, and Http11 gives each a Content-Length, so the
// client can tell where the first body ends and send the second request on the same socket.
TEST(CurlTransport, ReusesOneConnection) {
    LoopbackHttpServer server;
    server.Script("/a", {Http11(200, "OK", "first")});
    server.Script("/b?x=1", {Http11(200, "OK", "second")});
    CurlTransport transport(Options());
    const CurlResult a = transport.Perform(Get(server.Url("/a")));
    const CurlResult b = transport.Perform(Get(server.Url("/b?x=1")));
    ASSERT_TRUE(a) << a.detail;
    ASSERT_TRUE(b) << b.detail;
    EXPECT_EQ(a.response->body, "first");
    EXPECT_EQ(b.response->body, "second");
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Connections(), 1u);
}

// Whole header sets are compared, not single lines, so a header that libcurl adds by itself fails
// the test just as a missing one does.
TEST(CurlTransport, SendsExactlyTheGivenHeaders) {
    LoopbackHttpServer server;
    server.Script("/api/v1/subtitles?imdb_id=1", {Http11(200, "OK", "{}")});
    server.Script("/api/v1/login", {Http11(200, "OK", "{}")});
    server.Script("/api/v1/logout", {Http11(200, "OK", "{}")});
    CurlTransport transport(Options());
    const std::vector<std::string> common = {"Api-Key: k3y", "Accept: application/json"};
    auto authorised = common;
    authorised.push_back("Authorization: Bearer t0k.en");
    ASSERT_TRUE(transport.Perform(Get(server.Url("/api/v1/subtitles?imdb_id=1"), authorised)));

    // Built from `common`, not `authorised`: a log-in has no token yet, and the expected set below
    // holds no Authorization line.
    CurlRequest login = Get(server.Url("/api/v1/login"), common);
    login.method = "POST";
    login.headers.push_back("Content-Type: application/json");
    login.body = R"({"username":"u","password":"p"})";
    ASSERT_TRUE(transport.Perform(login));

    CurlRequest logout = Get(server.Url("/api/v1/logout"), authorised);
    logout.method = "DELETE";
    ASSERT_TRUE(transport.Perform(logout));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
    // The first three lines are the transport's own, and the last two come from the caller through
    // `common`. The Host line carries the port because it is not the default one for http.
    const std::set<std::string> base = {host, std::string("User-Agent: ") + kAgent,
                                        "Accept-Encoding: gzip", "Api-Key: k3y",
                                        "Accept: application/json"};
    auto withToken = base;
    withToken.insert("Authorization: Bearer t0k.en");

    const Head get = Split(requests[0]);
    EXPECT_EQ(get.requestLine, "GET /api/v1/subtitles?imdb_id=1 HTTP/1.1");
    EXPECT_EQ(get.headers, withToken);
    EXPECT_EQ(get.body, "");

    const Head post = Split(requests[1]);
    EXPECT_EQ(post.requestLine, "POST /api/v1/login HTTP/1.1");
    auto postHeaders = base;
    postHeaders.insert("Content-Type: application/json");
    // 31 for this body. The length is taken from the request, so the body can be edited here
    // without counting again.
    postHeaders.insert("Content-Length: " + std::to_string(login.body->size()));
    EXPECT_EQ(post.headers, postHeaders);
    EXPECT_EQ(post.body, R"({"username":"u","password":"p"})");

    const Head del = Split(requests[2]);
    EXPECT_EQ(del.requestLine, "DELETE /api/v1/logout HTTP/1.1");
    // The same set as for the GET, so a DELETE without a body must carry neither Content-Length
    // nor Content-Type.
    EXPECT_EQ(del.headers, withToken);

    // A token with a line break in it never reaches the wire.
    const CurlResult smuggled = transport.Perform(
        Get(server.Url("/api/v1/logout"), {"Authorization: Bearer t\r\nX-Evil: 1"}));
    // Put on the wire as it is, the value would end its own line and start a second header,
    // X-Evil. The count staying at 3 shows that the request failed before anything was sent.
    EXPECT_FALSE(smuggled);
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(CurlTransport, ResponseParts) {
    LoopbackHttpServer server;
    const std::string json = R"({"message":"API rate limit exceeded"})";
    server.Script("/limit", {Http11(429, "Too Many Requests", json,
                                    {"Retry-After: 1", "RateLimit-Remaining: 0",
                                     "Content-Type: application/json; charset=utf-8"})});
    // In zlib's convention 15 is the window size in bits, and adding 16 asks for a gzip wrapper
    // instead of a zlib one, to match the Content-Encoding header.
    server.Script("/gzip", {Http11(200, "OK", Deflate(json, 16 + 15), {"Content-Encoding: gzip"})});
    server.Script("/moved", {Http11(301, "Moved Permanently", "",
                                    {"Location: /api/v1/subtitles?languages=en"})});
    server.Script("/bad-gzip", {Http11(200, "OK", "not gzip at all", {"Content-Encoding: gzip"})});
    CurlTransport transport(Options());

    const CurlResult limit = transport.Perform(Get(server.Url("/limit")));
    ASSERT_TRUE(limit) << limit.detail;
    // An HTTP error status is still an answer: the result is true and the caller reads the status.
    // Failures are kept for requests that brought no usable answer.
    EXPECT_EQ(limit.response->status, 429);
    EXPECT_EQ(limit.response->StatusLine(), "429 Too Many Requests");
    // Header ignores case, so "retry-after" finds "Retry-After", and it gives null for a header
    // that is absent. Hence the check before the pointer is followed.
    ASSERT_NE(limit.response->Header("retry-after"), nullptr);
    EXPECT_EQ(*limit.response->Header("retry-after"), "1");
    EXPECT_EQ(*limit.response->Header("RATELIMIT-REMAINING"), "0");
    EXPECT_EQ(limit.response->Header("Location"), nullptr);
    EXPECT_EQ(limit.response->body, json);

    const CurlResult gzip = transport.Perform(Get(server.Url("/gzip")));
    ASSERT_TRUE(gzip) << gzip.detail;
    EXPECT_EQ(gzip.response->body, json);

    // Redirects come back to the caller, who decides whether to follow.
    const CurlResult moved = transport.Perform(Get(server.Url("/moved")));
    ASSERT_TRUE(moved) << moved.detail;
    EXPECT_EQ(moved.response->StatusLine(), "301 Moved Permanently");
    ASSERT_NE(moved.response->Header("Location"), nullptr);
    EXPECT_EQ(*moved.response->Header("Location"), "/api/v1/subtitles?languages=en");

    const CurlResult bad = transport.Perform(Get(server.Url("/bad-gzip")));
    EXPECT_FALSE(bad);
    // The Content-Length fits the plain text, so the transfer itself is complete and decoding is
    // the one step that can fail.
    EXPECT_EQ(bad.failure, CurlFailure::BadEncoding) << bad.detail;

    // One request for each path. Following the redirect or retrying the bad gzip body would have
    // made a fifth.
    EXPECT_EQ(server.Requests().size(), 4u);
    // A status without its text gets the standard one.
    CurlResponse bare;
    bare.status = 503;
    EXPECT_EQ(bare.StatusLine(), "503 Service Unavailable");
    // 299 has no standard text, so the line is the bare number, without a trailing space.
    bare.status = 299;
    EXPECT_EQ(bare.StatusLine(), "299");
}

// A gzip body of `count` copies of `c`, made at zlib's fastest level from a
// small buffer, so a body of many megabytes costs little to make.
std::string GzipRun(std::size_t count, char c) {
    // Zeroed because deflateInit2 reads the allocator fields, and null there selects zlib's own
    // allocator.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    const std::string chunk(1 << 20, c);
    std::string out;
    char buffer[1 << 16];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // For 2.5 MiB the rounds take 1, 1 and 0.5 MiB. `count` reaches 0 in the round that takes
        // the last bytes, and that round passes Z_FINISH. A count of 0 finishes in the first round
        // with an empty gzip body.
        const std::size_t take = std::min(count, chunk.size());
        count -= take;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = static_cast<uInt>(take);
        // A full output buffer may mean that more is pending, so deflate is called again with the
        // same input state. Space left over means this chunk is used up, and under Z_FINISH that
        // the stream has ended.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, count == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

TEST(CurlTransport, AnswersOverTheCapFail) {
    LoopbackHttpServer server;
    // Announced too large: refused before any of it is read.
    server.Script("/announced", {"HTTP/1.1 200 OK\r\nContent-Length: " +
                                     std::to_string(kMaxRestBodyBytes + 1) + "\r\n\r\n",
                                 0ms, 2s, true});
    // Small on the wire, over the cap once decoded.
    server.Script("/bomb", {Http11(200, "OK", GzipRun(kMaxRestBodyBytes + 1, '\0'),
                                   {"Content-Encoding: gzip"})});
    // Just at the cap once decoded: accepted.
    server.Script("/full",
                  {Http11(200, "OK", GzipRun(kMaxRestBodyBytes, 'x'), {"Content-Encoding: gzip"})});
    CurlTransport transport(Options());
    // Both end as TooLarge, by different routes. "/announced" sends its head and no body byte, so
    // the Content-Length alone must decide; "/bomb" has a small Content-Length, so the decoded
    // bytes must be counted.
    for (const char* path : {"/announced", "/bomb"}) {
        const CurlResult result = transport.Perform(Get(server.Url(path)));
        EXPECT_FALSE(result) << path;
        EXPECT_EQ(result.failure, CurlFailure::TooLarge) << path << ": " << result.detail;
    }
    const CurlResult full = transport.Perform(Get(server.Url("/full")));
    ASSERT_TRUE(full) << full.detail;
    // The cap is inclusive: kMaxRestBodyBytes passes, and one byte more fails above.
    EXPECT_EQ(full.response->body.size(), kMaxRestBodyBytes);
}

TEST(CurlTransport, ConnectFailures) {
    CurlTransport transport(Options());
    const CurlResult refused =
        transport.Perform(Get("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/x"));
    EXPECT_EQ(refused.failure, CurlFailure::ConnectRefused) << refused.detail;
    EXPECT_FALSE(refused.detail.empty());

    HangingListener hanging;
    CurlOptions options = Options();
    // Far below the 5 s allowed further down, which leaves room for a busy machine while still
    // showing that the shortened limit was used.
    options.connectTimeOut = 300ms;
    CurlTransport impatient(options);
    const auto start = std::chrono::steady_clock::now();
    const CurlResult late = impatient.Perform(Get(hanging.Endpoint()));
    EXPECT_EQ(late.failure, CurlFailure::ConnectTimeOut) << late.detail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // libcurl can commonly read file URLs itself, so the transport has to refuse the scheme.
    const CurlResult scheme = transport.Perform(Get("file:///etc/passwd"));
    EXPECT_FALSE(scheme);
}

TEST(CurlTransport, SilenceFailsTheRequest) {
    LoopbackHttpServer server;
    server.Script("/mute", {"", 0ms, 5s, true});
    // Three bytes of the promised 100, then nothing. The silence limit must also hold in the
    // middle of a body, and the part that arrived must not pass for an answer.
    server.Script("/half", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", 0ms, 5s, true});
    CurlOptions options = Options();
    options.silenceTimeOut = 300ms;
    CurlTransport transport(options);
    for (const char* path : {"/mute", "/half"}) {
        const auto start = std::chrono::steady_clock::now();
        const CurlResult result = transport.Perform(Get(server.Url(path)));
        EXPECT_EQ(result.failure, CurlFailure::ReadTimeOut) << path << ": " << result.detail;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << path;
    }
}

// A server that sends a byte every so often is never silent, yet the call
// must end: below the low-speed limit, or at the whole request's deadline.
TEST(CurlTransport, ATricklingAnswerEndsAsTooSlow) {
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n" + std::string(400, 'x');
    // The answer is 440 bytes, 40 of head and 400 of body, so at one byte per 100 ms it would take
    // 44 s. That is 10 bytes a second, far below 1000. Each row leaves one limit able to fire: 60
    // s of total time lies beyond the test, and 0 switches the low-speed check off.
    const struct {
        const char* name;
        std::chrono::milliseconds total;
        long lowSpeedBytes;
        const char* detail;
    } cases[] = {
        {"low speed", 60s, 1000, "Operation too slow"},
        {"deadline", 1000ms, 0, "no whole answer within 1 s"}, // 0: no low-speed limit
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        LoopbackReply trickle{answer, 0ms, 0ms, true};
        trickle.trickle = 100ms;
        server.Script("/slow", trickle);
        CurlOptions options = Options();
        // Well above the 100 ms between bytes, so the silence limit can't be what ends the call.
        options.silenceTimeOut = 5s;
        options.totalTimeOut = c.total;
        options.lowSpeedBytes = c.lowSpeedBytes;
        options.lowSpeedTime = 1s;
        CurlTransport transport(options);
        const auto start = std::chrono::steady_clock::now();
        const CurlResult result = transport.Perform(Get(server.Url("/slow")));
        EXPECT_EQ(result.failure, CurlFailure::TooSlow) << c.name << ": " << result.detail;
        // Both limits report TooSlow, so the detail text has to show which one fired. "Operation
        // too slow" is libcurl's own wording.
        EXPECT_NE(result.detail.find(c.detail), std::string::npos)
            << c.name << ": " << result.detail;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << c.name;
    }
}

TEST(CurlTransport, IdleHookRunsWhileWaitingAndCanCancel) {
    LoopbackHttpServer server;
    server.Script("/slow", {Http11(200, "OK", "late"), 400ms});
    server.Script("/never", {"", 0ms, 5s, true});
    int calls = 0;
    CurlOptions options = Options();
    options.idle = [&] {
        ++calls;
        return true;
    };
    CurlTransport transport(options);
    const CurlResult slow = transport.Perform(Get(server.Url("/slow")));
    ASSERT_TRUE(slow) << slow.detail;
    EXPECT_EQ(slow.response->body, "late");
    // 400 / 50 makes 8, and half of that is asked for, so a loaded machine still passes.
    EXPECT_GE(calls, 4); // about one per 50 ms slice of the 400 ms wait

    calls = 0;
    // Returns true at calls 1 and 2 and false at 3, which cancels the request. The count of
    // exactly 3 below shows that the hook is not called again once it has said no.
    transport.SetIdleHook([&] { return ++calls < 3; });
    const auto start = std::chrono::steady_clock::now();
    const CurlResult cancelled = transport.Perform(Get(server.Url("/never")));
    EXPECT_EQ(cancelled.failure, CurlFailure::Cancelled);
    EXPECT_EQ(calls, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // The session still works after a cancelled request.
    server.Script("/after", {Http11(200, "OK", "fine")});
    // The old hook must go first: `calls` is already 3, so it would return false at its next call
    // and could cancel this request too.
    transport.SetIdleHook({});
    const CurlResult after = transport.Perform(Get(server.Url("/after")));
    ASSERT_TRUE(after) << after.detail;
    EXPECT_EQ(after.response->body, "fine");
}

TEST(CurlTransport, NestedRequestDuringTheWait) {
    LoopbackHttpServer server;
    server.Script("/outer", {Http11(200, "OK", "outer body"), 300ms});
    server.Script("/inner", {Http11(200, "OK", "inner body")});
    CurlTransport transport(Options());
    std::optional<CurlResult> inner;
    int depth = 0;
    transport.SetIdleHook([&] {
        // `inner` stays empty until the nested Perform returns, so `depth` is what stops the hook
        // from nesting again during the inner request's own wait. Afterwards `inner` is set, and
        // later calls for the outer request start nothing.
        if (!inner && depth == 0) {
            ++depth;
            inner = transport.Perform(Get(server.Url("/inner")));
            --depth;
        }
        return true;
    });
    const CurlResult outer = transport.Perform(Get(server.Url("/outer")));
    ASSERT_TRUE(outer) << outer.detail;
    EXPECT_EQ(outer.response->body, "outer body");
    ASSERT_TRUE(inner && *inner) << (inner ? inner->detail : "no nested call");
    EXPECT_EQ(inner->response->body, "inner body");

    // Nesting deeper than the limit is refused, the requests below unharmed.
    server.Script("/deep", {Http11(200, "OK", "deep"), 100ms});
    // Each request takes one queued answer, so the path is scripted once for each level expected
    // to reach the server. A request past the queue gets a 404, which still counts as an answer
    // and not as a failure.
    server.Script("/deep", {Http11(200, "OK", "deep"), 100ms});
    server.Script("/deep", {Http11(200, "OK", "deep"), 100ms});
    server.Script("/deep", {Http11(200, "OK", "deep"), 100ms});
    std::vector<CurlFailure> failures;
    // No guard this time: a waiting request's hook starts another one level deeper, and the Busy
    // refusal is what ends the descent. Results are pushed as the calls return, the deepest first.
    transport.SetIdleHook([&] {
        const CurlResult r = transport.Perform(Get(server.Url("/deep")));
        failures.push_back(r.failure);
        return true;
    });
    const CurlResult top = transport.Perform(Get(server.Url("/deep")));
    ASSERT_TRUE(top) << top.detail;
    EXPECT_EQ(top.response->body, "deep");
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(std::find(failures.begin(), failures.end(), CurlFailure::Busy), failures.end());
}

TEST(CurlTransport, VerifiedTls) {
    TestCa ca;
    ServiceOptions options;
    // The certificate names the address alone, which the host name check at the end relies on.
    options.tls = ca.Issue({"127.0.0.1"});
    LocalService service(options);
    const std::string url = "https://127.0.0.1:" + std::to_string(service.Port()) + "/api/v1/x";
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

    CurlTransport transport(Options());
    // Not trusted: the system store knows nothing of this CA.
    service.Script(answer);
    const CurlResult untrusted = transport.Perform(Get(url));
    EXPECT_EQ(untrusted.failure, CurlFailure::Tls);
    EXPECT_FALSE(untrusted.detail.empty());
    {
        // The transport was made before this trust existed, so success here shows that trust is
        // looked up per request and not fixed at construction.
        TrustedCaFile trust(ca.CertPem());
        service.Script(answer);
        const CurlResult trusted = transport.Perform(Get(url));
        ASSERT_TRUE(trusted) << trusted.detail;
        EXPECT_EQ(trusted.response->body, "ok");
        // The certificate names 127.0.0.1, not localhost.
        service.Script(answer);
        const CurlResult wrongName = transport.Perform(
            Get("https://localhost:" + std::to_string(service.Port()) + "/api/v1/x"));
        // The CA is trusted inside this block, so the name is what the handshake has left to fail
        // on.
        EXPECT_EQ(wrongName.failure, CurlFailure::Tls) << wrongName.detail;
    }
}

} // namespace
} // namespace quenmark::test
