#pragma once

// What the REST client does with each answer, as a pure function of the
// answer, the request and what the request has been through: follow a
// redirect, wait and send again, log in again, fail, or take the answer.

#include "rest/CurlTransport.h"
#include "service/CallFailure.h"

#include <chrono>
#include <string>
#include <string_view>

namespace quenmark {

// Known once from the method and path, never read back from an address.
enum class RestRequestKind {
    Call,
    LogIn,    // POST /login: counts against the log-in budget too
    Download, // POST /download: spends a download, so is never sent twice
};
RestRequestKind RequestKindOf(std::string_view method, std::string_view path);

// What one request has been through so far.
struct RestAttempt {
    int redirects = 0;
    int rateLimited = 0;
    bool retriedUnavailable = false;
    bool loggedInAgain = false;
};

struct RestPolicyOptions {
    std::chrono::milliseconds maxRetryAfter = std::chrono::seconds(10);
    std::chrono::milliseconds unavailableWait = std::chrono::seconds(1);
    std::string userAgent; // named when a gateway's page hints at it
};

enum class RestStep {
    Follow,     // send again to `url`
    Wait,       // wait `wait`, then send again
    LogInAgain, // the token expired: log in, then send again
    Fail,       // the call fails with `failure` and `detail`
    Done,       // the answer is the call's
};

struct RestDecision {
    RestStep step = RestStep::Done;
    std::string url;
    std::chrono::milliseconds wait{0};
    FailureKind failure = FailureKind::HttpStatus;
    std::string detail;
    RestAttempt next; // the attempt once this step is taken
};

// `url`: where the answer came from. `canLogInAgain`: the request carried a
// session's token and the session has an account to log in with again.
RestDecision DecideRest(const CurlResponse& response, std::string_view url, RestRequestKind kind,
                        const RestAttempt& attempt, bool canLogInAgain,
                        const RestPolicyOptions& options);

// The pieces of the answers' reading that the calls share.
bool IsRedirect(int status);
// Retry-After (else RateLimit-Reset) in seconds; 1 when missing or unreadable.
std::chrono::milliseconds RetryAfter(const CurlResponse& response);
// A page for people (a gateway's or a CDN's), not the service's JSON.
bool IsHtmlPage(const CurlResponse& response);
// The status line, with the reason the service gives in X-Reason.
std::string StatusWithReason(const CurlResponse& response);
// What a gateway's refusal page hints at as the cause, if anything.
std::string GatewayDetail(const CurlResponse& response, const std::string& userAgent);
FailureKind FailureKindOf(CurlFailure failure);

} // namespace quenmark
