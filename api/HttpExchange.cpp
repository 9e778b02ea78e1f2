/*
 * Sends a request over an open ByteStream and feeds what comes back to an HttpResponseReader until
 * it is done or has failed. Between reads it dispatches, and it applies separate limits to
 * silence, low speed, draining and total time. Failures leave the host empty for the caller to
 * fill in.
 */
#include "api/HttpExchange.h"

#include "api/HttpResponseReader.h"
#include "api/Limits.h"
#include "service/AntiFreeze.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace quenmark {

namespace {

CallFailure Failed(FailureKind kind, std::string detail = {}) {
    return CallFailure{kind, {}, std::move(detail)};
}

// 30000 gives "30 s", while 1500 stays "1500 ms" rather than being rounded.
std::string Seconds(int ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

CallFailure ReaderFailure(const HttpResponseReader& reader) {
    switch (reader.WhyFailed()) {
    case HttpResponseReader::Problem::Status:
        return Failed(FailureKind::HttpStatus, reader.StatusLine());
    case HttpResponseReader::Problem::TooLarge:
        return Failed(FailureKind::TooLarge);
    case HttpResponseReader::Problem::Malformed:
        break;
    }
    return Failed(FailureKind::BadAnswer, "not a readable HTTP response");
}

} // namespace

CallResult ExchangeOver(ByteStream& stream, std::string_view head, std::string_view body,
                        AntiFreeze& antiFreeze, const ExchangeOptions& options) {
    using Result = HttpResponseReader::Result;
    using Clock = std::chrono::steady_clock;
    // An empty body is not written at all. The clocks below start only after both writes.
    if (!stream.Write(head) || (!body.empty() && !stream.Write(body)))
        return Failed(FailureKind::ConnectionLost, "the request could not be sent");
    HttpResponseReader reader(options.limits);
    int drainWaited = 0;
    const auto sent = Clock::now();
    const auto deadline = sent + std::chrono::milliseconds(options.timeOuts.callMs);
    const auto lowSpeedWindow = std::chrono::milliseconds(options.timeOuts.readMs);
    // The bytes one window must bring: a readMs of 30000 asks for 30 times the rate per second. A
    // negative readMs counts as 0, since the cast would make it huge, and the minimum of 1 keeps
    // the threshold from being zero.
    const std::size_t lowSpeedBytes = std::max<std::size_t>(
        1, kLowSpeedBytesPerSecond *
               static_cast<std::size_t>(std::max(options.timeOuts.readMs, 0)) / 1000);
    auto lastData = sent;
    auto lastDispatch = sent;
    // Once the answer has begun, each window of the read time-out must bring
    // lowSpeedBytes: a trickle of bytes is no better than silence. Judged as
    // bytes arrive, so a connection that falls silent still fails as silent.
    std::optional<Clock::time_point> windowStart;
    std::size_t windowBytes = 0;
    for (;;) {
        // Read anew on each pass, so a change made during Dispatch takes effect with the next
        // slice.
        const int slice = antiFreeze.IdleTimeOut > 0 ? antiFreeze.IdleTimeOut : 50;
        const ReadOutcome r = stream.Read(slice);
        Result result = Result::NeedMore;
        if (r.failed)
            return Failed(FailureKind::ConnectionLost);
        const auto now = Clock::now();
        if (!r.bytes.empty()) {
            drainWaited = 0;
            lastData = now;
            // The first window starts with the first bytes, so the server's thinking time counts
            // as silence, not as low speed.
            if (!windowStart)
                windowStart = now;
            windowBytes += r.bytes.size();
            if (windowBytes < lowSpeedBytes && now - *windowStart >= lowSpeedWindow)
                return Failed(FailureKind::TookTooLong, "under " + std::to_string(lowSpeedBytes) +
                                                            " bytes in " +
                                                            Seconds(options.timeOuts.readMs));
            // Enough bytes close the window early and a new one starts from nothing; a surplus is
            // not carried over.
            if (windowBytes >= lowSpeedBytes) {
                windowStart = now;
                windowBytes = 0;
            }
            result = reader.Feed(r.bytes);
            // A steady trickle has no empty slice: the window's events (and
            // a close's deadline) still get their turn.
            if (result == Result::NeedMore &&
                now - lastDispatch >= std::chrono::milliseconds(slice)) {
                lastDispatch = now;
                if (!antiFreeze.Dispatch())
                    return Failed(FailureKind::Cancelled);
            }
        } else if (r.closed) {
            result = reader.FeedEnd();
        } else {
            // While draining, silent slices add up until drainMs, and any bytes reset the sum:
            // with slices of 50 and a drainMs of 200 the fourth silent one ends it. The reader's
            // own reason is then reported instead of a read time-out.
            if (reader.Draining() && (drainWaited += slice) >= options.timeOuts.drainMs)
                return ReaderFailure(reader);
            if (now - lastData >= std::chrono::milliseconds(options.timeOuts.readMs))
                return Failed(FailureKind::ReadTimeOut);
            lastDispatch = now;
            if (!antiFreeze.Dispatch())
                return Failed(FailureKind::Cancelled);
        }
        // The deadline is tested only while more is needed, so an answer completed by the last
        // read is still returned when it comes late.
        if (result == Result::NeedMore) {
            if (now >= deadline)
                return Failed(FailureKind::TookTooLong,
                              "not whole after " + Seconds(options.timeOuts.callMs));
            continue;
        }
        if (result == Result::Done)
            return reader.TakeBody();
        // An answer that became malformed through the close was cut off, so it is reported as a
        // lost connection; a bad status or an excess of size keeps its own reason.
        if (result == Result::Failed)
            return r.closed && reader.WhyFailed() == HttpResponseReader::Problem::Malformed
                       ? Failed(FailureKind::ConnectionLost, "closed before the answer was whole")
                       : ReaderFailure(reader);
    }
}

} // namespace quenmark
