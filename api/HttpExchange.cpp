#include "api/HttpExchange.h"

#include "api/HttpResponseReader.h"
#include "api/Limits.h"
#include "service/AntiFreeze.h"

#include <chrono>

namespace quenmark {

namespace {

CallFailure Failed(FailureKind kind, std::string detail = {}) {
    return CallFailure{kind, {}, std::move(detail)};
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
                        AntiFreeze& antiFreeze) {
    using Result = HttpResponseReader::Result;
    using Clock = std::chrono::steady_clock;
    if (!stream.Write(head) || (!body.empty() && !stream.Write(body)))
        return Failed(FailureKind::ConnectionLost, "the request could not be sent");
    HttpResponseReader reader;
    int drainWaited = 0;
    auto lastData = Clock::now();
    for (;;) {
        const int slice = antiFreeze.IdleTimeOut > 0 ? antiFreeze.IdleTimeOut : 50;
        const ReadOutcome r = stream.Read(slice);
        Result result = Result::NeedMore;
        if (r.failed)
            return Failed(FailureKind::ConnectionLost);
        if (!r.bytes.empty()) {
            drainWaited = 0;
            lastData = Clock::now();
            result = reader.Feed(r.bytes);
        } else if (r.closed) {
            result = reader.FeedEnd();
        } else {
            if (reader.Draining() && (drainWaited += slice) >= kDrainWaitMs)
                return ReaderFailure(reader);
            if (Clock::now() - lastData >= std::chrono::milliseconds(antiFreeze.ReadTimeOut))
                return Failed(FailureKind::ReadTimeOut);
            if (!antiFreeze.Dispatch())
                return Failed(FailureKind::Cancelled);
            continue;
        }
        if (result == Result::Done)
            return reader.TakeBody();
        if (result == Result::Failed)
            return r.closed && reader.WhyFailed() == HttpResponseReader::Problem::Malformed
                       ? Failed(FailureKind::ConnectionLost, "closed before the answer was whole")
                       : ReaderFailure(reader);
    }
}

} // namespace quenmark
