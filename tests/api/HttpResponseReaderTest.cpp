// The response reader as a pure function of bytes, and the exchange driven
// through an in-memory stream that can fail at any step.

#include "api/HttpResponseReader.h"
#include "api/HttpExchange.h"
#include "api/Limits.h"
#include "service/AntiFreeze.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quenmark {
namespace {

// Pins down how the bytes of an HTTP answer become a body or a failure. The reader is fed each
// table entry whole and again byte by byte, while the exchange tests run over a stream whose reads
// and writes follow a script. In the reader's table nullopt stands for any failure, so the reason
// is checked only on the exchange side, through Why or the failure itself. The exchange tests
// share the AntiFreeze instance, whose idle slice turns a count of silent reads into a time.
const std::string kOk = "HTTP/1.1 200 OK\r\n";

struct ReaderCase {
    const char* name;
    std::string response; // then the peer closes
    // Nullopt is a failed answer and "" a successful empty one, so a 204 expects "" while a 304
    // expects nullopt.
    std::optional<std::string> body;
};

TEST(HttpResponseReader, Rules) {
    // The line end is not counted: the case that passes has 16,384 characters before its CRLF, and
    // the failing one adds a single v.
    const std::string longValue(16384 - 3, 'v'); // "X: " + value = 16,384 characters
    // Chunk sizes are hexadecimal. "A ;name=x" is cut at the blank and takes the ten characters
    // 0123456789, and "b" takes the eleven of abcdefghijk. "5;ext" has no blank before the
    // semicolon, so it does not read as a number and the body ends at hello, as a success.
    const ReaderCase cases[] = {
        {"Content-Length", kOk + "Content-Length: 5\r\n\r\nhello", "hello"},
        {"LF line ends", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", "hello"},
        {"header names in any case", kOk + "content-LENGTH:5\r\n\r\nhelloEXTRA", "hello"},
        {"Content-Length longer than what came: what arrived",
         kOk + "Content-Length: 50\r\n\r\nhel", "hel"},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + kOk + "Content-Length: 2\r\n\r\nok",
         "ok"},
        {"two 100 blocks",
         "HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + kOk +
             "Content-Length: 2\r\n\r\nok",
         "ok"},
        {"204 is empty whatever follows",
         "HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\nbody", ""},
        {"Content-Length 0 is empty", kOk + "Content-Length: 0\r\n\r\nbody", ""},
        {"no Content-Length: up to the close", kOk + "Content-Type: text/xml\r\n\r\nall of it",
         "all of it"},
        {"unparsable Content-Length: up to the close",
         kOk + "Content-Length: 12abc\r\n\r\nall of it", "all of it"},
        {"chunked",
         kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nIGNORED",
         "hello world"},
        {"chunked: size line cut at its first blank, hex in any case",
         kOk + "Transfer-Encoding: chunked\r\n\r\nA "
               ";name=x\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n",
         "0123456789abcdefghijk"},
        {"chunked: an unreadable size ends the body",
         kOk + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n5;ext\r\nworld\r\n0\r\n\r\n",
         "hello"},
        {"chunked: one line after the last chunk, the rest ignored",
         kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\nX-Trailer: 1\r\nmore junk", "ok"},
        {"chunked: close instead of the last line",
         kOk + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n", "ok"},
        {"chunked: close inside a chunk keeps what arrived",
         kOk + "Transfer-Encoding: chunked\r\n\r\n9\r\nabc", "abc"},
        {"chunked inside a list",
         kOk + "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", "ok"},
        {"Chunked in another case is not chunked",
         kOk + "Transfer-Encoding: Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", "2\r\nok\r\n0\r\n\r\n"},
        {"Content-Length wins over chunked",
         kOk + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabcdef", "abc"},
        {"a 16,384-character header line passes",
         kOk + "X: " + longValue + "\r\nContent-Length: 1\r\n\r\nz", "z"},
        {"a 16,385-character header line fails",
         kOk + "X: " + longValue + "v\r\nContent-Length: 1\r\n\r\nz", std::nullopt},
        {"a 20,000-character header line fails",
         kOk + "X: " + std::string(20000, 'v') + "\r\n\r\nz", std::nullopt},
        {"a 20,000-character status line fails",
         "HTTP/1.1 200 " + std::string(20000, 'K') + "\r\n\r\nz", std::nullopt},
        {"302 with Location",
         "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1/\r\nContent-Length: 2\r\n\r\nok",
         std::nullopt},
        {"301 without Location", "HTTP/1.1 301 Moved\r\nContent-Length: 2\r\n\r\nok", std::nullopt},
        {"200 with Location", kOk + "Location: /elsewhere\r\nContent-Length: 2\r\n\r\nok",
         std::nullopt},
        {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", std::nullopt},
        {"401", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nok", std::nullopt},
        {"407", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", std::nullopt},
        {"500 with a body", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\n\r\nok",
         std::nullopt},
        {"199", "HTTP/1.1 199 Odd\r\nContent-Length: 2\r\n\r\nok", std::nullopt},
        {"unreadable status", "HTTP/1.1 2OO OK\r\nContent-Length: 2\r\n\r\nok", std::nullopt},
        {"no status code at all", "hello\r\n\r\nok", std::nullopt},
        {"close before the headers end", kOk + "Content-Length: 2\r\n", std::nullopt},
        {"close before anything", "", std::nullopt},
        {"Content-Length over the body cap",
         kOk + "Content-Length: " + std::to_string(kMaxBodyBytes + 1) + "\r\n\r\nok", std::nullopt},
        {"chunk over the body cap", kOk + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFF\r\nok",
         std::nullopt},
        {"chunk line over the line cap",
         kOk + "Transfer-Encoding: chunked\r\n\r\n1" + std::string(20000, ' ') + "\r\n",
         std::nullopt},
    };
    for (const ReaderCase& c : cases) {
        EXPECT_EQ(ParseHttpResponse(c.response), c.body) << c.name;
        // Fed one byte at a time the answer is the same.
        HttpResponseReader reader;
        // The first result other than NeedMore settles the answer, so what follows it in the text
        // is not fed in this pass.
        for (char ch : c.response)
            if (reader.Feed(std::string_view(&ch, 1)) != HttpResponseReader::Result::NeedMore)
                break;
        // Stands for the peer's close. With Content-Length 50 and only "hel" sent, the loop runs
        // out on NeedMore and it is this call that makes the answer Done. It also runs after an
        // early break, so it must leave a settled result unchanged.
        reader.FeedEnd();
        const bool done = reader.Current() == HttpResponseReader::Result::Done;
        // The body is taken only from a reader that is Done; any other state counts as nullopt, to
        // match ParseHttpResponse.
        EXPECT_EQ(done ? std::optional<std::string>(reader.TakeBody()) : std::nullopt, c.body)
            << c.name << " (byte by byte)";
    }
}

// The caps are the reader's options; the shipped ones are these.
TEST(HttpResponseReader, TheDefaultCapsAreTheShippedOnes) {
    const HttpLimits limits;
    EXPECT_EQ(limits.lineChars, 16384u);
    EXPECT_EQ(limits.headerBlockBytes, 1024u * 1024u);
    EXPECT_EQ(limits.bodyBytes, 64u * 1024u * 1024u);
    EXPECT_EQ(limits.decompressedBytes, 64u * 1024u * 1024u);
}

// Caps low enough to be crossed with a few kilobytes of input. The cap on decompressed bytes keeps
// its default.
HttpLimits SmallLimits() {
    HttpLimits limits;
    limits.lineChars = 200;
    limits.headerBlockBytes = 4096;
    limits.bodyBytes = 64 * 1024;
    return limits;
}

TEST(HttpResponseReader, HeaderBlockOverItsCapFails) {
    const HttpLimits limits = SmallLimits();
    std::string many = kOk;
    // 160 characters before the line end, which is under the line cap of 200. A longer filler
    // would fail by the line cap and prove nothing about the block cap.
    const std::string line = "X-Filler: " + std::string(150, 'f') + "\r\n";
    // The status line has 17 bytes and each filler 162, so the loop stops after 26 fillers at
    // 4,229 bytes, the first total above 4,096.
    while (many.size() <= limits.headerBlockBytes)
        many += line;
    EXPECT_EQ(ParseHttpResponse(many + "Content-Length: 1\r\n\r\nz", limits), std::nullopt);
    // Just under it, the answer is read.
    EXPECT_EQ(ParseHttpResponse(kOk + line + "Content-Length: 1\r\n\r\nz", limits), "z");
    // The same holds across endless 100 Continue blocks.
    std::string continues;
    // Each block has only 25 bytes, so 164 of them make 4,100. The cap therefore has to count
    // header bytes across all interim blocks; a count restarted at each block would never reach
    // it.
    while (continues.size() <= limits.headerBlockBytes)
        continues += "HTTP/1.1 100 Continue\r\n\r\n";
    EXPECT_EQ(ParseHttpResponse(continues + kOk + "Content-Length: 1\r\n\r\nz", limits),
              std::nullopt);
    // And a line over the line cap fails however short the block.
    EXPECT_EQ(ParseHttpResponse(kOk + "X: " + std::string(200, 'f') + "\r\n\r\n", limits),
              std::nullopt);
}

TEST(HttpResponseReader, CloseDelimitedBodyOverTheCapFails) {
    const HttpLimits limits = SmallLimits();
    HttpResponseReader reader(limits);
    // The empty line ends the headers, and without a Content-Length the body runs to the close, so
    // the reader cannot be done yet.
    ASSERT_EQ(reader.Feed(kOk + "\r\n"), HttpResponseReader::Result::NeedMore);
    const std::string kibibyte(1024, 'x');
    HttpResponseReader::Result result = HttpResponseReader::Result::NeedMore;
    std::size_t sent = 0;
    // 64 pieces make exactly the cap of 65,536 bytes, which must still be accepted; the 65th
    // brings the total to 66,560 and has to fail. The bound on sent ends the loop even if the
    // reader never fails, and a failure at the cap itself would leave sent too small for the check
    // below.
    for (; sent <= limits.bodyBytes && result == HttpResponseReader::Result::NeedMore;
         sent += kibibyte.size())
        result = reader.Feed(kibibyte);
    EXPECT_EQ(result, HttpResponseReader::Result::Failed);
    EXPECT_GT(sent, limits.bodyBytes);
    // A body of the cap exactly is read.
    EXPECT_EQ(ParseHttpResponse(kOk + "\r\n" + std::string(limits.bodyBytes, 'x'), limits)->size(),
              limits.bodyBytes);
}

TEST(HttpResponseReader, DrainsTheBodyOfAFailingResponse) {
    HttpResponseReader reader;
    // Five of the ten announced bytes have come. The status already decides that the answer fails,
    // yet the reader goes on swallowing the body until the other five complete the count.
    reader.Feed("HTTP/1.1 500 Oops\r\nContent-Length: 10\r\n\r\n12345");
    EXPECT_TRUE(reader.Draining());
    EXPECT_EQ(reader.Feed("67890"), HttpResponseReader::Result::Failed);
    EXPECT_FALSE(reader.Draining());
}

// An in-memory connection: each Read takes the next step.
class ScriptedStream final : public ByteStream {
public:
    enum class Kind { Data, Nothing, Close, Fail };
    struct Step {
        Kind kind;
        std::string bytes;
    };

    std::vector<Step> steps;
    // Index of the write that fails, counted in successful writes; the default lets every write
    // pass. A failed write is not recorded, so the index stays the same and a further write would
    // fail too.
    std::size_t failWriteAt = SIZE_MAX;
    std::vector<std::string> writes;
    // Steps taken so far. Reads past the end of the script report a close and do not count.
    std::size_t reads = 0;

    bool Write(std::string_view bytes) override {
        if (writes.size() == failWriteAt)
            return false;
        writes.emplace_back(bytes);
        return true;
    }

    // The wait argument is ignored: a silent slice costs no real time here, so long silences can
    // be scripted.
    ReadOutcome Read(int) override {
        ReadOutcome out;
        if (reads >= steps.size()) {
            out.closed = true;
            return out;
        }
        const Step& s = steps[reads++];
        switch (s.kind) {
        case Kind::Data:
            out.bytes = s.bytes;
            break;
        // No bytes and no flag set is how a stream reports that a slice passed in silence.
        case Kind::Nothing:
            break;
        case Kind::Close:
            out.closed = true;
            break;
        case Kind::Fail:
            out.failed = true;
            break;
        }
        return out;
    }
};

using Kind = ScriptedStream::Kind;

// The body of an exchange, or nullopt when it failed.
std::optional<std::string> Body(const CallResult& result) {
    if (!result.Ok())
        return std::nullopt;
    return result.Document();
}

// A success is reported as Refused, a kind none of the callers expects, so a call that wrongly
// succeeds fails the comparison.
FailureKind Why(const CallResult& result) {
    return result.Ok() ? FailureKind::Refused : result.Failure().kind;
}

TEST(HttpExchange, WritesTheHeadThenTheBodyAndReadsTheAnswer) {
    ScriptedStream stream;
    // The answer is cut between two header lines and again inside the body, with one silent slice
    // at the first cut and two at the second.
    stream.steps = {
        {Kind::Data, kOk},   {Kind::Nothing, ""}, {Kind::Data, "Content-Length: 3\r\n\r\nab"},
        {Kind::Nothing, ""}, {Kind::Nothing, ""}, {Kind::Data, "c"}};
    int dispatched = 0;
    const test::ScopedHook hook([&] { ++dispatched; });
    EXPECT_EQ(Body(ExchangeOver(stream, "HEAD", "BODY", AntiFreeze::Instance())), "abc");
    EXPECT_EQ(stream.writes, (std::vector<std::string>{"HEAD", "BODY"}));
    EXPECT_EQ(dispatched, 3); // after each slice in which nothing came, and only then
}

TEST(HttpExchange, FailureAtAnyStepIsAFailedCall) {
    const std::vector<ScriptedStream::Step> good = {{Kind::Data, kOk},
                                                    {Kind::Data, "Content-Length: 4\r\n"},
                                                    {Kind::Data, "\r\nab"},
                                                    {Kind::Data, "cd"}};
    // Each read in turn is replaced by a failure. At the last one "ab" has already come, but a
    // broken connection still fails the call, whereas an orderly close would keep what arrived.
    for (std::size_t n = 0; n < good.size(); ++n) {
        ScriptedStream stream;
        stream.steps = good;
        stream.steps[n] = {Kind::Fail, ""};
        EXPECT_EQ(Why(ExchangeOver(stream, "H", "B", AntiFreeze::Instance())),
                  FailureKind::ConnectionLost)
            << "read " << n;
    }
    // Write 0 is the head and write 1 the body. After either fails, no read may be tried.
    for (std::size_t n = 0; n < 2; ++n) {
        ScriptedStream stream;
        stream.steps = good;
        stream.failWriteAt = n;
        EXPECT_EQ(Why(ExchangeOver(stream, "H", "B", AntiFreeze::Instance())),
                  FailureKind::ConnectionLost)
            << "write " << n;
        EXPECT_EQ(stream.reads, 0u);
    }
    // The unspoiled script succeeds, so the failures above come from the replaced step alone.
    ScriptedStream stream;
    stream.steps = good;
    EXPECT_EQ(Body(ExchangeOver(stream, "H", "B", AntiFreeze::Instance())), "abcd");
}

TEST(HttpExchange, DiscardingAFailingBodyGivesUpAfterTwoSecondsOfSilence) {
    AntiFreeze& af = AntiFreeze::Instance();
    // The counts below hold only for 50 ms slices: 40 of them make the two seconds.
    ASSERT_EQ(af.IdleTimeOut, 50);
    ScriptedStream stream;
    stream.steps = {{Kind::Data, "HTTP/1.1 500 Oops\r\nContent-Length: 10\r\n\r\n1"}};
    // 39 silent slices (1,950 ms) and data: the wait starts over.
    for (int i = 0; i < 39; ++i)
        stream.steps.push_back({Kind::Nothing, ""});
    stream.steps.push_back({Kind::Data, "2"});
    // More silence than is needed, so it is the time-out and not the end of the script that stops
    // the reading.
    for (int i = 0; i < 100; ++i)
        stream.steps.push_back({Kind::Nothing, ""});
    const CallResult result = ExchangeOver(stream, "H", "B", af);
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.Failure().kind, FailureKind::HttpStatus);
    EXPECT_EQ(result.Failure().Reason(), "HTTP 500 Oops");
    // The first data, 39 silent slices, the data that restarts the wait, then 40 silent slices: 81
    // reads. Without the restart, the first silent slice after the "2" would complete the 40 and
    // end it at 42.
    EXPECT_EQ(stream.reads, 1u + 39u + 1u + 40u);
}

} // namespace
} // namespace quenmark
