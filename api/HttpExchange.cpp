#include "api/HttpExchange.h"

#include "api/AntiFreeze.h"
#include "api/HttpResponseReader.h"
#include "api/Limits.h"

namespace quenmark {

std::optional<std::string> ExchangeOver(ByteStream& stream, std::string_view head,
                                        std::string_view body, AntiFreeze& antiFreeze) {
    using Result = HttpResponseReader::Result;
    if (!stream.Write(head) || (!body.empty() && !stream.Write(body)))
        return std::nullopt;
    HttpResponseReader reader;
    int drainWaited = 0;
    for (;;) {
        const int slice = antiFreeze.IdleTimeOut > 0 ? antiFreeze.IdleTimeOut : 50;
        const ReadOutcome r = stream.Read(slice);
        Result result = Result::NeedMore;
        if (r.failed)
            return std::nullopt;
        if (!r.bytes.empty()) {
            drainWaited = 0;
            result = reader.Feed(r.bytes);
        } else if (r.closed) {
            result = reader.FeedEnd();
        } else {
            if (reader.Draining() && (drainWaited += slice) >= kDrainWaitMs)
                return std::nullopt;
            if (!antiFreeze.Dispatch())
                return std::nullopt;
            continue;
        }
        if (result == Result::Done)
            return reader.TakeBody();
        if (result == Result::Failed)
            return std::nullopt;
    }
}

} // namespace quenmark
