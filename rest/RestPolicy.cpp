#include "rest/RestPolicy.h"

#include "platform/TextRules.h"
#include "rest/RestAnswers.h"
#include "rest/RestUrls.h"

#include <algorithm>

namespace quenmark {

namespace {

constexpr int kMaxRedirects = 3;
constexpr int kMaxRateLimitTries = 3;
constexpr std::size_t kMaxReasonBytes = 300;

RestDecision Fail(FailureKind kind, std::string detail, const RestAttempt& attempt) {
    RestDecision decision;
    decision.step = RestStep::Fail;
    decision.failure = kind;
    decision.detail = std::move(detail);
    decision.next = attempt;
    return decision;
}

} // namespace

RestRequestKind RequestKindOf(std::string_view method, std::string_view path) {
    if (method != "POST")
        return RestRequestKind::Call;
    if (path == "/login")
        return RestRequestKind::LogIn;
    if (path == "/download")
        return RestRequestKind::Download;
    return RestRequestKind::Call;
}

RestDecision DecideRest(const CurlResponse& response, std::string_view url, RestRequestKind kind,
                        const RestAttempt& attempt, bool canLogInAgain,
                        const RestPolicyOptions& options) {
    const int status = response.status;
    RestDecision decision;
    decision.next = attempt;
    if (IsRedirect(status) && attempt.redirects < kMaxRedirects) {
        // Every header goes again; only a redirect on the same host is followed.
        const std::string* location = response.Header("Location");
        const auto next = location ? SameHostRedirect(url, *location) : std::nullopt;
        if (!next)
            return Fail(FailureKind::HttpStatus, response.StatusLine(), attempt);
        decision.step = RestStep::Follow;
        decision.url = *next;
        ++decision.next.redirects;
        return decision;
    }
    if (status == 429) {
        if (attempt.rateLimited + 1 >= kMaxRateLimitTries)
            return Fail(FailureKind::RateLimited, response.StatusLine(), attempt);
        decision.step = RestStep::Wait;
        decision.wait = std::min(RetryAfter(response), options.maxRetryAfter);
        ++decision.next.rateLimited;
        return decision;
    }
    // A POST /download that failed may have spent a download: never again.
    if ((status == 502 || status == 503) && !attempt.retriedUnavailable &&
        kind != RestRequestKind::Download) {
        decision.step = RestStep::Wait;
        decision.wait = options.unavailableWait;
        decision.next.retriedUnavailable = true;
        return decision;
    }
    if ((status == 403 || status == 503) && IsHtmlPage(response))
        return Fail(FailureKind::GatewayRefused, GatewayDetail(response, options.userAgent),
                    attempt);
    if (status == 403) {
        const auto error = ParseErrorBody(response.body);
        return Fail(FailureKind::ApiKeyRefused, error ? error->Text() : std::string(), attempt);
    }
    // An expired token: log in again once, then repeat the call. A 401 from
    // the log-in itself is final.
    if (status == 401 && canLogInAgain && !attempt.loggedInAgain) {
        decision.step = RestStep::LogInAgain;
        decision.next.loggedInAgain = true;
        return decision;
    }
    if (status >= 500)
        return Fail(FailureKind::HttpStatus, response.StatusLine(), attempt);
    decision.step = RestStep::Done;
    return decision;
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::chrono::milliseconds RetryAfter(const CurlResponse& response) {
    for (const char* name : {"Retry-After", "RateLimit-Reset"}) {
        const std::string* value = response.Header(name);
        if (value == nullptr || value->empty() || value->size() > 6 ||
            !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        return std::chrono::seconds(std::stoi(*value));
    }
    return std::chrono::seconds(1);
}

bool IsHtmlPage(const CurlResponse& response) {
    const std::string* type = response.Header("Content-Type");
    if (type != nullptr && LowerAscii(*type).find("text/html") != std::string::npos)
        return true;
    const auto first = response.body.find_first_not_of(" \t\r\n");
    return first != std::string::npos && response.body[first] == '<';
}

// One line of printable text, capped.
std::string StatusWithReason(const CurlResponse& response) {
    std::string line = response.StatusLine();
    const std::string* reason = response.Header("X-Reason");
    if (reason == nullptr)
        return line;
    std::string clean;
    for (const char c : *reason)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && clean.size() < kMaxReasonBytes)
            clean += c;
    if (!clean.empty())
        line += ": " + clean;
    return line;
}

std::string GatewayDetail(const CurlResponse& response, const std::string& userAgent) {
    std::string detail = response.StatusLine();
    const std::string page = LowerAscii(response.body.substr(0, 64 * 1024));
    if (page.find("user-agent") != std::string::npos ||
        page.find("user agent") != std::string::npos)
        detail += "; its page names the User-Agent header, which was \"" + userAgent + "\"";
    else if (page.find("header") != std::string::npos)
        detail += "; its page names a request header";
    return detail;
}

FailureKind FailureKindOf(CurlFailure failure) {
    switch (failure) {
    case CurlFailure::NameResolution:
        return FailureKind::NameResolution;
    case CurlFailure::ConnectRefused:
        return FailureKind::ConnectRefused;
    case CurlFailure::ConnectTimeOut:
        return FailureKind::ConnectTimeOut;
    case CurlFailure::Tls:
        return FailureKind::Tls;
    case CurlFailure::TooLarge:
        return FailureKind::TooLarge;
    case CurlFailure::ReadTimeOut:
        return FailureKind::ReadTimeOut;
    case CurlFailure::TooSlow:
        return FailureKind::TookTooLong;
    case CurlFailure::Busy:
        return FailureKind::TooManyAtOnce;
    case CurlFailure::Cancelled:
        return FailureKind::Cancelled;
    case CurlFailure::BadEncoding:
        return FailureKind::NotGzip;
    case CurlFailure::NotHttp:
        return FailureKind::BadAnswer;
    case CurlFailure::ConnectFailed:
    case CurlFailure::Other:
    case CurlFailure::None:
        break;
    }
    return FailureKind::ConnectionLost;
}

} // namespace quenmark
