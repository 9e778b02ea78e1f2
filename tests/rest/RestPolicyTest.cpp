// What the REST client does with each answer, from a table.
#include "rest/RestPolicy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quenmark {
namespace {

using namespace std::chrono_literals;

// The address each decision starts from. A Location without a host is resolved against it, and its
// host decides whether a redirect stays at home.
constexpr const char* kUrl = "https://api.example.com/api/v1/subtitles?imdb_id=1";

// Builds an answer by hand, so the policy is tested without a server. With only a status given,
// there is no header to read a wait from and no page to recognise a gateway by.
CurlResponse Answer(int status, std::vector<std::pair<std::string, std::string>> headers = {},
                    std::string body = {}) {
    CurlResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

// Each row pairs an answer with the call's history and names the one step expected. The decision
// is a plain function call that only reports a wait, so even the ten-second row takes no time.
TEST(RestPolicy, EachAnswerLeadsToOneStep) {
    RestAttempt fresh;
    RestAttempt redirected;
    // Three redirects are the most a call follows. With that many behind it, the next one is
    // handed back as the answer.
    redirected.redirects = 3;
    RestAttempt limitedTwice;
    // Two waits for a 429 are allowed, so this attempt has used up both and a third 429 fails.
    limitedTwice.rateLimited = 2;
    RestAttempt retried;
    retried.retriedUnavailable = true;
    RestAttempt loggedIn;
    loggedIn.loggedInAgain = true;
    // The words "User-Agent" in this page are what bring the client's own agent into the failure's
    // detail.
    const std::string html = "<html><body>Blocked: check your User-Agent</body></html>";
    const struct {
        const char* name;
        CurlResponse response;
        // The kind changes the outcome of the same status: a 503 is retried for an ordinary call
        // but fails a download at once.
        RestRequestKind kind;
        RestAttempt attempt;
        // When false, a 401 is the final answer, since there is no account to log in with.
        bool canLogInAgain;
        RestStep step;
        std::string url;
        // For a 429 this comes from Retry-After: "2" gives 2 s, "3600" is cut to 10 s, and "soon"
        // is not a number and gives 1 s. For a 502 or 503 it is the wait set in the options.
        std::chrono::milliseconds wait;
        // Compared only when the step is Fail, so the empty braces in other rows are fillers and
        // expect nothing. The address and the wait are likewise checked only for their own steps.
        FailureKind failure;
        std::string detail;
    } cases[] = {
        {"200", Answer(200), RestRequestKind::Call, fresh, true, RestStep::Done, "", 0ms, {}, ""},
        {"404 is the call's answer",
         Answer(404),
         RestRequestKind::Call,
         fresh,
         true,
         RestStep::Done,
         "",
         0ms,
         {},
         ""},
        {"a redirect on the host",
         Answer(301, {{"Location", "/api/v1/subtitles?imdb_id=2"}}),
         RestRequestKind::Call,
         fresh,
         true,
         RestStep::Follow,
         "https://api.example.com/api/v1/subtitles?imdb_id=2",
         0ms,
         {},
         ""},
        {"a redirect to another host", Answer(302, {{"Location", "https://elsewhere.example/x"}}),
         RestRequestKind::Call, fresh, true, RestStep::Fail, "", 0ms, FailureKind::HttpStatus,
         "302 Found"},
        {"a redirect without Location", Answer(307), RestRequestKind::Call, fresh, true,
         RestStep::Fail, "", 0ms, FailureKind::HttpStatus, "307 Temporary Redirect"},
        {"a fourth redirect is the answer",
         Answer(301, {{"Location", "/api/v1/x"}}),
         RestRequestKind::Call,
         redirected,
         true,
         RestStep::Done,
         "",
         0ms,
         {},
         ""},
        {"429 waits its Retry-After",
         Answer(429, {{"Retry-After", "2"}}),
         RestRequestKind::Call,
         fresh,
         true,
         RestStep::Wait,
         "",
         2s,
         {},
         ""},
        {"429 waits at most the longest",
         Answer(429, {{"Retry-After", "3600"}}),
         RestRequestKind::Call,
         fresh,
         true,
         RestStep::Wait,
         "",
         10s,
         {},
         ""},
        {"429 without a time waits a second",
         Answer(429, {{"Retry-After", "soon"}}),
         RestRequestKind::Call,
         fresh,
         true,
         RestStep::Wait,
         "",
         1s,
         {},
         ""},
        {"the third 429 fails", Answer(429), RestRequestKind::Call, limitedTwice, true,
         RestStep::Fail, "", 0ms, FailureKind::RateLimited, "429 Too Many Requests"},
        {"503 is tried once more",
         Answer(503),
         RestRequestKind::Call,
         fresh,
         true,
         RestStep::Wait,
         "",
         250ms,
         {},
         ""},
        {"502 is tried once more",
         Answer(502),
         RestRequestKind::LogIn,
         fresh,
         true,
         RestStep::Wait,
         "",
         250ms,
         {},
         ""},
        {"502 again fails", Answer(502), RestRequestKind::Call, retried, true, RestStep::Fail, "",
         0ms, FailureKind::HttpStatus, "502 Bad Gateway"},
        {"a download is never sent twice", Answer(503), RestRequestKind::Download, fresh, true,
         RestStep::Fail, "", 0ms, FailureKind::HttpStatus, "503 Service Unavailable"},
        {"a gateway's 503 page", Answer(503, {{"Content-Type", "text/html"}}, "<p>busy</p>"),
         RestRequestKind::Call, retried, true, RestStep::Fail, "", 0ms, FailureKind::GatewayRefused,
         "503 Service Unavailable"},
        {"a gateway's 403 page names the agent", Answer(403, {}, html), RestRequestKind::Call,
         fresh, true, RestStep::Fail, "", 0ms, FailureKind::GatewayRefused,
         "403 Forbidden; its page names the User-Agent header, which was \"Quenmark v1\""},
        {"403 from the service",
         Answer(403, {}, R"({"message":"You cannot consume this service"})"), RestRequestKind::Call,
         fresh, true, RestStep::Fail, "", 0ms, FailureKind::ApiKeyRefused,
         "You cannot consume this service"},
        {"401 logs in again",
         Answer(401),
         RestRequestKind::Call,
         fresh,
         true,
         RestStep::LogInAgain,
         "",
         0ms,
         {},
         ""},
        {"401 once more is the answer",
         Answer(401),
         RestRequestKind::Call,
         loggedIn,
         true,
         RestStep::Done,
         "",
         0ms,
         {},
         ""},
        {"401 without an account is the answer",
         Answer(401),
         RestRequestKind::LogIn,
         fresh,
         false,
         RestStep::Done,
         "",
         0ms,
         {},
         ""},
        {"500 fails", Answer(500), RestRequestKind::Call, fresh, true, RestStep::Fail, "", 0ms,
         FailureKind::HttpStatus, "500 Internal Server Error"},
    };
    RestPolicyOptions options;
    // Differs from the one second used for a 429 without a time, so a row shows which of the two
    // waits was chosen. The ten-second cap is not set here and comes from the policy itself.
    options.unavailableWait = 250ms;
    options.userAgent = "Quenmark v1";
    for (const auto& c : cases) {
        const RestDecision d =
            DecideRest(c.response, kUrl, c.kind, c.attempt, c.canLogInAgain, options);
        EXPECT_EQ(d.step, c.step) << c.name;
        // A redirect must give the full address and also raise the count. Without the raised count
        // the limit of three would never be reached.
        if (c.step == RestStep::Follow) {
            EXPECT_EQ(d.url, c.url) << c.name;
            EXPECT_EQ(d.next.redirects, c.attempt.redirects + 1) << c.name;
        }
        if (c.step == RestStep::Wait) {
            EXPECT_EQ(d.wait, c.wait) << c.name;
        }
        // The detail is compared whole, so a change to its wording has to be made in the table as
        // well.
        if (c.step == RestStep::Fail) {
            EXPECT_EQ(d.failure, c.failure) << c.name;
            EXPECT_EQ(d.detail, c.detail) << c.name;
        }
    }
}

// Fed its own attempts, each kind of retry ends: a server that answers
// only 429, 503 or redirects cannot keep a call going.
TEST(RestPolicy, EveryRetryEnds) {
    const struct {
        const char* name;
        CurlResponse response;
        // Includes the final decision. A 429 gives wait, wait, fail, which is 3; a 503 gives wait,
        // fail, which is 2; redirects give three follows and the answer, which is 4; a 401 gives
        // one new log-in and the answer, which is 2.
        int steps; // before the answer is failed or taken
    } cases[] = {
        {"429 for ever", Answer(429), 3},
        {"503 for ever", Answer(503), 2},
        {"redirects for ever", Answer(301, {{"Location", "/api/v1/subtitles"}}), 4},
        {"401 for ever", Answer(401), 2},
    };
    for (const auto& c : cases) {
        RestAttempt attempt;
        int steps = 0;
        // Follow is only a starting value that lets the loop run once. The count goes up after
        // each pass, the last one included.
        for (RestStep step = RestStep::Follow; step != RestStep::Fail && step != RestStep::Done;
             ++steps) {
            // Turns a policy that never ends into a failed test instead of a hanging one.
            ASSERT_LT(steps, 10) << c.name;
            const RestDecision d =
                DecideRest(c.response, kUrl, RestRequestKind::Call, attempt, true, {});
            step = d.step;
            // The attempt is the only memory between decisions. Starting each pass with a fresh
            // one would make every answer look like the first, and the retries would go on.
            attempt = d.next;
        }
        EXPECT_EQ(steps, c.steps) << c.name;
    }
}

// Both parts matter: a GET to the download path is an ordinary call and may be retried, while a
// POST there may not. The paths are given without the /api/v1 prefix.
TEST(RestPolicy, TheKindComesFromTheMethodAndPath) {
    EXPECT_EQ(RequestKindOf("POST", "/login"), RestRequestKind::LogIn);
    EXPECT_EQ(RequestKindOf("POST", "/download"), RestRequestKind::Download);
    EXPECT_EQ(RequestKindOf("GET", "/download"), RestRequestKind::Call);
    EXPECT_EQ(RequestKindOf("DELETE", "/logout"), RestRequestKind::Call);
    EXPECT_EQ(RequestKindOf("GET", "/subtitles"), RestRequestKind::Call);
}

} // namespace
} // namespace quenmark
