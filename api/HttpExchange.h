#pragma once

#include "api/Limits.h"
#include "service/CallFailure.h"

#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

class AntiFreeze;

// What one wait for data brought: bytes (valid until the next Read), the
// peer's close, a failure, or nothing before the wait ran out.
struct ReadOutcome {
    std::string_view bytes;
    bool closed = false;
    bool failed = false;
};

// The connection as the exchange sees it; tests put an in-memory one here.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Writes everything; false on failure. Blocks without dispatching.
    virtual bool Write(std::string_view bytes) = 0;
    // Waits at most `waitMs` for data.
    virtual ReadOutcome Read(int waitMs) = 0;
};

// What one exchange may take and read.
struct ExchangeOptions {
    XmlRpcTimeOuts timeOuts;
    HttpLimits limits;
};

// Sends the header block, then the body, then reads the response: the body
// when it is acceptable, else the reason (the failure's host left empty).
// Waits in slices of the anti-freeze's IdleTimeOut and dispatches after each
// slice in which nothing arrived; while a failing response's body is
// discarded, a wait longer than its drain time-out ends the call, and silence for
// the read time-out ends it at any time. An answer not whole within the
// call time-out of the request being sent, or one that brings fewer than
// kLowSpeedBytesPerSecond over a read time-out once begun, fails as
// TookTooLong. The response is read within `options.limits`.
CallResult ExchangeOver(ByteStream& stream, std::string_view head, std::string_view body,
                        AntiFreeze& antiFreeze, const ExchangeOptions& options = {});

} // namespace quenmark
