#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quenmark {

// Why a call to the service brought no answer document.
enum class FailureKind {
    BadEndpoint,    // the configured address is not one we can call
    NameResolution, // the host name did not resolve
    ConnectRefused, // nothing listens there
    ConnectTimeOut, // no connection within the connect budget
    Tls,            // the TLS handshake or the certificate check failed
    HttpStatus,     // the service answered with a status other than 2xx
    TooLarge,       // the answer passed a size cap
    NotGzip,        // the body is not the gzip the service always sends
    BadAnswer,      // the answer could not be read (cut short, malformed)
    ReadTimeOut,    // the connection fell silent
    ConnectionLost, // the connection broke while the answer came in
    Cancelled,      // the window closed while the call waited
    ApiKeyRefused,  // the service refused the API key
    RateLimited,    // the service's rate limit held after the retries
    Refused,        // the service answered but refused the request
    QuotaExhausted, // no downloads left today; `detail` is the whole message
    LinkGone,       // the download link is no longer there (expired, removed)
    TookTooLong,    // the answer trickled in too slowly or past the call's deadline
    GatewayRefused, // a gateway in front of the service refused with a page of its own
    TooManyAtOnce,  // this program had too many calls in flight for one more
};

struct CallFailure {
    FailureKind kind = FailureKind::BadAnswer;
    std::string host;   // host (and port when not the default) the call went to
    std::string detail; // the status line, the TLS library's words, ...
    // A download was asked for and the service may have counted it against
    // the day's limit although nothing arrived.
    bool downloadMayCount = false;

    // The reason in a few lower-case words: "connection refused",
    // "the connection timed out", "HTTP 503 Service Unavailable".
    std::string Reason() const;
    // True when the service answered and refused (the API key, the rate
    // limit, the request itself), rather than no answer coming at all.
    bool Refusal() const;
    // "no answer from HOST: REASON", or for a refusal "HOST: REASON".
    std::string Line() const;
    // The line as one sentence for the user: "No answer from HOST: REASON."
    std::string Sentence() const;
};

// A call's result: the answer document, or why there is none.
class CallResult {
public:
    CallResult(std::string document) : value_(std::move(document)) {}
    CallResult(CallFailure failure) : value_(std::move(failure)) {}

    bool Ok() const { return value_.index() == 0; }
    // The answer document; "" for a failed call.
    const std::string& Document() const {
        static const std::string kNone;
        return Ok() ? std::get<0>(value_) : kNone;
    }
    // Only for a failed call.
    const CallFailure& Failure() const { return std::get<1>(value_); }
    std::string TakeDocument() && { return Ok() ? std::move(std::get<0>(value_)) : std::string(); }

private:
    std::variant<std::string, CallFailure> value_;
};

} // namespace quenmark
