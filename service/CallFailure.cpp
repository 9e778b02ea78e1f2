/*
 * Turns a CallFailure into words for people. Words picks the phrase for the kind, Reason adds the
 * note on a counted download, Line puts the host in front, and Sentence capitalises and ends the
 * line. Each builds on the one before, so a changed phrase shows in all of them.
 */
#include "service/CallFailure.h"

namespace quenmark {

namespace {

std::string Words(const CallFailure& f) {
    const std::string& detail = f.detail;
    // Adds the detail in brackets only when there is one: Tls with "expired" reads "the secure
    // connection failed (expired)". Kinds that return a bare phrase ignore their detail.
    auto with = [&detail](const char* text) {
        return detail.empty() ? std::string(text) : std::string(text) + " (" + detail + ")";
    };
    switch (f.kind) {
    case FailureKind::BadEndpoint:
        return with("the service address is not a valid http or https address");
    case FailureKind::NameResolution:
        return "the host name could not be resolved";
    case FailureKind::ConnectRefused:
        return "connection refused";
    case FailureKind::ConnectTimeOut:
        return "the connection timed out";
    case FailureKind::Tls:
        return with("the secure connection failed");
    case FailureKind::HttpStatus:
        return "HTTP " + detail;
    case FailureKind::TooLarge:
        return "the answer was too large";
    case FailureKind::NotGzip:
        return with("the answer was not gzip");
    case FailureKind::BadAnswer:
        return with("the answer could not be read");
    case FailureKind::ReadTimeOut:
        return "the service stopped answering";
    case FailureKind::ConnectionLost:
        return with("the connection was lost");
    case FailureKind::Cancelled:
        return "the call was cancelled";
    case FailureKind::ApiKeyRefused:
        return with("the service refused the API key");
    case FailureKind::RateLimited:
        return with("too many requests; the service asks to wait");
    case FailureKind::Refused:
        return with("the service refused the request");
    case FailureKind::QuotaExhausted:
        // The detail replaces the phrase here instead of following it, since it is already a whole
        // message.
        return detail.empty() ? std::string("you have used all your downloads for today") : detail;
    case FailureKind::LinkGone:
        return with("the download link is no longer valid");
    case FailureKind::TookTooLong:
        return with("the answer took too long");
    case FailureKind::GatewayRefused:
        return with("the service's gateway refused the request");
    case FailureKind::TooManyAtOnce:
        return "too many calls at once; wait for the others to finish";
    }
    // Every enumerator has a case above and the switch has no default, so a compiler can warn
    // about a new kind that lacks one.
    return with("the call failed");
}

} // namespace

std::string CallFailure::Reason() const {
    std::string reason = Words(*this);
    if (downloadMayCount)
        reason += "; the service may have counted a download against today's limit";
    return reason;
}

// A kind not listed here is worded as "no answer from". HttpStatus is one of those.
bool CallFailure::Refusal() const {
    return kind == FailureKind::ApiKeyRefused || kind == FailureKind::RateLimited ||
           kind == FailureKind::Refused || kind == FailureKind::QuotaExhausted ||
           kind == FailureKind::LinkGone || kind == FailureKind::GatewayRefused;
}

std::string CallFailure::Line() const {
    const std::string where = host.empty() ? std::string("the service") : host;
    return (Refusal() ? where : "no answer from " + where) + ": " + Reason();
}

std::string CallFailure::Sentence() const {
    std::string sentence = Line() + ".";
    if (sentence[0] >= 'a' && sentence[0] <= 'z')
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    return sentence;
}

} // namespace quenmark
