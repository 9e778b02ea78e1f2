// Hostile and broken answers from the service, over real loopback connections
// to the local test service: every call must end in an empty answer within
// its bound (or, for too many rows, in the rows up to the cap), and the next
// call must work as before.

#include "api/Limits.h"
#include "platform/AnswerLimits.h"
#include "render/NativeRender.h"
#include "rest/RestLimits.h"
#include "tests/api/ApiTestSupport.h"
#include "tests/service/LocalService.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quenmark::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kXml = MakeLogOutAnswer();
const std::string kGoodAnswer = HttpResponse(200, "OK", Gzip(kXml));

// The service's XML-RPC face still answers a plain call correctly.
void ExpectClientStillWorks() {
    std::string response;
    ApiLogOut("tok", response);
    EXPECT_EQ(response, kXml);
}

std::string Le32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// A gzip member holding `megabytes` MiB of zeros, built one MiB at a time: each
// MiB is compressed by a fresh raw deflater ending in a full flush, so the
// pieces are independent and one compressed MiB can be repeated. The trailer
// names `claimedSize` as the length.
std::string GzipBombOfZeros(std::size_t megabytes, std::uint32_t claimedSize) {
    const std::string zeros(1 << 20, '\0');
    const auto deflateRaw = [](const std::string& in, int flush) {
        z_stream z{};
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
        std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    };
    const std::string block = deflateRaw(zeros, Z_FULL_FLUSH);
    const uLong blockCrc = crc32_z(0, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    uLong crc = 0;
    for (std::size_t i = 0; i < megabytes; ++i) {
        out += block;
        crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(zeros.size()));
    }
    out += deflateRaw("", Z_FINISH); // the final, empty block
    return out + Le32(static_cast<std::uint32_t>(crc)) + Le32(claimedSize);
}

struct FaultCase {
    const char* name;
    ScriptedAnswer answer;
    std::chrono::milliseconds bound;
};

ScriptedAnswer Pieces(std::vector<std::string> parts, std::chrono::milliseconds holdOpen = 0ms) {
    ScriptedAnswer a;
    for (auto& part : parts)
        a.pieces.push_back({std::move(part), 0ms});
    a.holdOpen = holdOpen;
    return a;
}

// The caps these cases run against: the shipped ones' shape, small enough
// that no case sends tens of MiB over loopback.
constexpr std::size_t kTestBodyCap = 4 << 20;

// Far more body than the cap, sent a MiB at a time, then held open: only the
// cap can end the call in time.
ScriptedAnswer EndlessBody(const std::string& head, const std::string& mebibyte) {
    std::vector<std::string> parts{head};
    for (std::size_t i = 0; i < kTestBodyCap / mebibyte.size() + 8; ++i)
        parts.push_back(mebibyte);
    return Pieces(std::move(parts), 60s);
}

TEST(Faults, HostileAnswersEndEmptyWithinTheirBoundAndTheClientGoesOn) {
    const std::string gzipped = Gzip(MakeSearchAnswer(20));
    const std::string full = HttpResponse(200, "OK", gzipped);
    const std::string head = full.substr(0, full.find("\r\n\r\n") + 4);
    const std::string mebibyte(1 << 20, 'x');
    char chunkLine[32];
    std::snprintf(chunkLine, sizeof chunkLine, "%zx\r\n", mebibyte.size());
    const std::string chunk = chunkLine + mebibyte + "\r\n";
    const std::string plainHead = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n";
    const std::string chunkedHead =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n";
    const std::string bomb = GzipBombOfZeros(1024, 1u << 30);
    // The same bomb with a trailer that lies about its length.
    std::string liar = bomb;
    liar.replace(liar.size() - 4, 4, Le32(1000));

    const FaultCase cases[] = {
        {"server dies mid-body", Pieces({head, gzipped.substr(0, gzipped.size() / 2)}), 5s},
        {"server dies mid-chunk", Pieces({chunkedHead, "400\r\n", gzipped.substr(0, 100)}), 5s},
        {"10 MB header line",
         Pieces(
             {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(10 << 20, 'h') + "\r\n", full.substr(17)},
             30s),
         10s},
        {"gzip bomb: 1 GB of zeros", Pieces({HttpResponse(200, "OK", bomb)}, 30s), 10s},
        {"gzip bomb whose trailer claims 1000 bytes", Pieces({HttpResponse(200, "OK", liar)}, 30s),
         10s},
        {"body that never ends", EndlessBody(plainHead, mebibyte), 20s},
        {"chunked body that never ends", EndlessBody(chunkedHead, chunk), 20s},
        {"Content-Length past the cap, held open",
         Pieces({"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n" + mebibyte}, 30s), 5s},
    };
    ExchangeOptions small;
    small.limits.bodyBytes = kTestBodyCap;
    small.limits.decompressedBytes = kTestBodyCap;
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        service.Script(c.answer);
        const auto start = Clock::now();
        EXPECT_FALSE(PostXmlRpc(service.Endpoint(), "<request/>", small).Ok());
        EXPECT_LT(Clock::now() - start, c.bound);
        ExpectClientStillWorks();
    }
    ASSERT_GE(bomb.size(), 1000u);
    EXPECT_LT(bomb.size(), 2u << 20); // about a thousandth of what it unpacks to
}

TEST(Faults, GzipBombBuilderMakesAValidMember) {
    // The bomb is only a fair test if it is well-formed: a small one unpacks.
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    service.Script(HttpResponse(200, "OK", GzipBombOfZeros(2, 2u << 20)));
    EXPECT_EQ(Post("<r/>"), std::string(2u << 20, '\0'));
}

TEST(Faults, DribbledBytesKeepTheDispatchHookRunning) {
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    ScriptedAnswer dribble;
    for (char c : std::string("HTTP"))
        dribble.pieces.push_back({std::string(1, c), 500ms});
    service.Script(dribble); // then the close, mid status line

    int calls = 0;
    Clock::duration longestGap{};
    auto last = Clock::now();
    {
        ScopedHook hook([&] {
            const auto now = Clock::now();
            longestGap = std::max(longestGap, now - last);
            last = now;
            ++calls;
        });
        const auto start = Clock::now();
        EXPECT_EQ(Post("<request/>"), "");
        const auto took = Clock::now() - start;
        EXPECT_GE(took, 1750ms);
        EXPECT_LT(took, 10s);
    }
    // About twenty 50 ms slices a second; bytes arriving never starve the hook.
    EXPECT_GE(calls, 15);
    EXPECT_LT(longestGap, 400ms);
    ExpectClientStillWorks();
}

TEST(Faults, FiftyNestedCallsFromTheDispatchHook) {
    constexpr int kCalls = 50;
    LocalService service;
    ScopedEndpoint endpoint(service.Endpoint());
    // Each answer comes late enough that its call surely waits a slice and
    // dispatches, even on a busy machine.
    for (int i = 0; i < kCalls; ++i)
        service.Script(ScriptedAnswer{{{kGoodAnswer, 500ms}}, 0ms});
    const ScopedAntiFreeze antiFreeze;
    antiFreeze->IdleTimeOut = 10;

    int started = 1;
    int depth = 1;
    int deepest = 1;
    std::vector<std::string> answers;
    {
        ScopedHook hook([&] {
            if (started == kCalls)
                return;
            ++started;
            deepest = std::max(deepest, ++depth);
            answers.push_back(Post("<nested/>"));
            --depth;
        });
        const auto start = Clock::now();
        answers.push_back(Post("<outer/>"));
        EXPECT_LT(Clock::now() - start, 20s);
    }
    EXPECT_EQ(deepest, kCalls);
    EXPECT_EQ(service.Connections(), std::size_t{kCalls});
    ASSERT_EQ(answers.size(), std::size_t{kCalls});
    EXPECT_EQ(std::count(answers.begin(), answers.end(), kXml), kCalls);
    ExpectClientStillWorks();
}

// A real search answer with `extra` empty rows after its own: 1.4 million of
// them are about 160 KB of gzip.
std::string AnswerWithEmptyRows(std::size_t realRows, std::size_t extra) {
    std::string xml = MakeSearchAnswer(realRows);
    const std::string row = "<value><struct/></value>";
    std::string rows;
    rows.reserve(row.size() * extra);
    for (std::size_t i = 0; i < extra; ++i)
        rows += row;
    xml.insert(xml.find("</data>"), rows);
    return xml;
}

TEST(Faults, AnswerOverTheRowCapIsReadToTheCap) {
    constexpr std::size_t kRealRows = 3;
    struct Case {
        const char* name;
        std::size_t extraRows;
        std::size_t keptExtraRows; // the text the call returns
    };
    const Case cases[] = {
        // Cut as it is read, byte for byte but the rows past the cap.
        {"millions of rows", 1'400'000, kMaxAnswerRows - kRealRows},
        // Small enough to keep whole; the loaders stop at the cap.
        {"a hundred rows too many", kMaxAnswerRows + 100, kMaxAnswerRows + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gzipped = Gzip(AnswerWithEmptyRows(kRealRows, c.extraRows));
        EXPECT_LT(gzipped.size(), 400'000u);
        LocalService service;
        ScopedEndpoint endpoint(service.Endpoint());
        service.Script(HttpResponse(200, "OK", gzipped));
        const std::string answer = Post("<request/>");
        EXPECT_EQ(answer, AnswerWithEmptyRows(kRealRows, c.keptExtraRows));
        for (const auto renderer : {ResultsRenderer::Native, ResultsRenderer::Xslt}) {
            EXPECT_NE(RenderBuiltInResultsPage(answer, renderer).find("Results: 500</h3>"),
                      std::string::npos);
            EXPECT_EQ(RenderBuiltInResultsText(answer, renderer).rfind("Results: 500\n", 0), 0u);
        }
        ExpectClientStillWorks();
    }
}

// A server that keeps sending, a byte at a time, never falls silent: the
// call's deadline or its low-speed limit ends it, as a time-out with the host.
TEST(Faults, DribblingServerEndsAtTheDeadlineOrTheLowSpeedLimit) {
    struct Case {
        const char* name;
        int callTimeOut;
        int readTimeOut;
        const char* detail;
    };
    const Case cases[] = {
        {"deadline", 700, 60'000, "not whole after 700 ms"},
        {"low speed", 600'000, 600, "under 38 bytes in 600 ms"},
    };
    LocalService service;
    const std::string full = HttpResponse(200, "OK", Gzip(kXml));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswer dribble;
        for (std::size_t i = 0; i < 40; ++i)
            dribble.pieces.push_back({full.substr(i, 1), 200ms});
        service.Script(dribble);
        ExchangeOptions options;
        options.timeOuts.callMs = c.callTimeOut;
        options.timeOuts.readMs = c.readTimeOut;
        const auto start = Clock::now();
        const CallResult result = PostXmlRpc(service.Endpoint(), "<request/>", options);
        EXPECT_LT(Clock::now() - start, 5s);
        ASSERT_FALSE(result.Ok());
        EXPECT_EQ(result.Failure().kind, FailureKind::TookTooLong);
        EXPECT_EQ(result.Failure().host, "127.0.0.1:" + std::to_string(service.Port()));
        EXPECT_EQ(result.Failure().detail, c.detail);
    }
    ScopedEndpoint endpoint(service.Endpoint());
    ExpectClientStillWorks();
}

// Unless a test changes them, an XML-RPC call is bound as a REST call is: a
// silent or trickling server ends it after the REST low-speed time, and no
// call outlasts the REST deadline.
TEST(Faults, XmlRpcCallsAreBoundAsRestCallsAre) {
    const XmlRpcTimeOuts defaults;
    EXPECT_EQ(std::chrono::milliseconds(defaults.readMs), kRestLowSpeedTime);
    EXPECT_EQ(std::chrono::milliseconds(defaults.callMs), kRestTotalTimeOut);
    EXPECT_EQ(kLowSpeedBytesPerSecond, static_cast<std::size_t>(kRestLowSpeedBytes));
}

} // namespace
} // namespace quenmark::test
