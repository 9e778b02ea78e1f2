#include "service/CallFailure.h"

namespace quenmark {

std::string CallFailure::Reason() const {
    auto with = [this](const char* text) {
        return detail.empty() ? std::string(text) : std::string(text) + " (" + detail + ")";
    };
    switch (kind) {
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
    }
    return with("the call failed");
}

std::string CallFailure::Sentence() const {
    return "No answer from " + (host.empty() ? std::string("the service") : host) + ": " +
           Reason() + ".";
}

} // namespace quenmark
