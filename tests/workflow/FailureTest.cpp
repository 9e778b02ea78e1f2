// Every way a call can fail reaches the user as a reason, never as an
// empty result: a table over the local test service.
#include "api/XmlRpcService.h"
#include "service/AntiFreeze.h"
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TempDir.h"
#include "workflow/Search.h"
#include "workflow/Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quenmark {
namespace {

using namespace std::chrono_literals;
using test::LocalService;

// Where a case's calls go, with whatever keeps it alive.
struct Target {
    // Where the service under test is pointed; it answers only while `keep` holds the listener, so
    // the two have to travel together.
    std::string endpoint;
    // Type-erased so that a LocalService and a HangingListener fit the same field; the shared_ptr
    // still destroys the real type. It is null for the refused case, where nothing has to stay
    // alive.
    std::shared_ptr<void> keep;
};

// Serves `bytes` as they stand, in one piece without delay, so a case can send a malformed or
// cut-off answer. The returned Target shares ownership of the service, which would otherwise be
// gone before the first call.
Target Scripted(std::string bytes, std::chrono::milliseconds holdOpen = 0ms) {
    auto service = std::make_shared<LocalService>();
    test::ScriptedAnswer answer;
    answer.pieces.push_back({std::move(bytes), 0ms});
    answer.holdOpen = holdOpen;
    service->Script(answer);
    return {service->Endpoint(), service};
}

// `target` is a factory rather than a ready Target because the test calls it twice per case, and
// so that no listener is started until its case runs.
struct FailureCase {
    const char* name;
    std::function<Target()> target;
    FailureKind kind;
    const char* reason; // the sentence's reason part
};

const FailureCase kCases[] = {
    {"refused",
     [] {
         return Target{test::DeadEndpoint(), nullptr};
     },
     FailureKind::ConnectRefused, "connection refused"},
    {"connect time-out",
     [] {
         auto hanging = std::make_shared<test::HangingListener>();
         return Target{hanging->Endpoint(), hanging};
     },
     FailureKind::ConnectTimeOut, "the connection timed out"},
    {"untrusted certificate",
     [] {
         // This CA is made on the spot and never handed to the client, so the chain ends at an
         // issuer the client can't find, which is the certificate error expected below. Only the
         // issued certificate has to outlive the lambda.
         const test::TestCa untrusted;
         test::ServiceOptions options;
         options.tls = untrusted.Issue({"127.0.0.1"});
         auto service = std::make_shared<LocalService>(options);
         return Target{service->Endpoint(), service};
     },
     FailureKind::Tls,
     "the secure connection failed (certificate: unable to get local issuer "
     "certificate)"},
    {"403 with an HTML page",
     [] {
         return Scripted(
             test::HttpResponse(403, "Forbidden", "<html><body>Access denied</body></html>"));
     },
     FailureKind::HttpStatus, "HTTP 403 Forbidden"},
    {"503", [] { return Scripted(test::HttpResponse(503, "Service Unavailable", "busy")); },
     FailureKind::HttpStatus, "HTTP 503 Service Unavailable"},
    {"not gzip", [] { return Scripted(test::HttpResponse(200, "OK", "<methodResponse/>")); },
     FailureKind::NotGzip, "the answer was not gzip (Invalid gzip data: not gzip)"},
    {"too large",
     [] { return Scripted("HTTP/1.0 200 OK\r\nContent-Length: 1000000000\r\n\r\nabc"); },
     FailureKind::TooLarge, "the answer was too large"},
    {"silent", [] { return Scripted("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc", 3s); },
     FailureKind::ReadTimeOut, "the service stopped answering"},
};

// Runs each row through both paths a user can meet, log-in and search, and expects the same reason
// text from each.
TEST(CallFailures, EachReasonReachesTheSessionAndTheResultsPage) {
    const auto shortWaits = [](std::string endpoint) {
        XmlRpcServiceOptions options;
        options.endpoint = std::move(endpoint);
        // Short waits keep the time-out cases quick. They must stay well under the 3 s for which
        // the silent case holds its connection: it promises 100 bytes and sends 3, so the 300 ms
        // read limit has to run out first.
        options.exchange.timeOuts.connectMs = 300;
        options.exchange.timeOuts.readMs = 300;
        return options;
    };
    test::TempDir configDir;
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // A session that fails to start.
        {
            // Declared before the service, so it is destroyed after it and the listener outlasts
            // the client.
            const Target target = c.target();
            XmlRpcService service(shortWaits(target.endpoint));
            const LogInFields logIn = LogIn(service, "", "");
            // An assertion, not an expectation, because the next lines dereference `failure`; a
            // miss here ends the whole test, later rows included.
            ASSERT_TRUE(logIn.failure);
            EXPECT_EQ(logIn.failure->kind, c.kind);
            EXPECT_EQ(logIn.failure->Reason(), c.reason);
            EXPECT_EQ(NotConnectedText(*logIn.failure),
                      std::string("Status: Not Connected (") + c.reason + ")");
            EXPECT_FALSE(logIn.token);
        }
        // A search that fails: one line that says so, with the host.
        {
            // A new target, so the search doesn't depend on what the log-in left of the first one.
            const Target target = c.target();
            XmlRpcService service(shortWaits(target.endpoint));
            const ResultsPage page =
                MakeResultsPage(RunSearch(service, "eng", ImdbIdRequest(1)), configDir.Path());
            // The reasons in the table hold no character that HTML escapes, so the raw sentence
            // can be sought in the page. The surrounding `>` and `</p>` make sure that nothing
            // else shares its paragraph.
            const std::string line = "No answer from " + service.HostName() + ": " + c.reason + ".";
            EXPECT_NE(page.bytes.find(">" + line + "</p>"), std::string::npos) << page.bytes;
            EXPECT_EQ(page.bytes.find("Results:"), std::string::npos);
        }
    }
}

// The sentence is plain text and keeps its markup characters; escaping happens once, when the page
// is built. Escaping in both places would turn `<` into `&amp;lt;` and fail the second check.
TEST(CallFailures, TheSentenceEscapesNothingItShouldNotAndThePageEscapesTheRest) {
    const CallFailure failure{FailureKind::HttpStatus, "h<x>", "500 <b>&</b>"};
    EXPECT_EQ(failure.Sentence(), "No answer from h<x>: HTTP 500 <b>&</b>.");
    EXPECT_NE(
        FailurePage(failure).find("No answer from h&lt;x&gt;: HTTP 500 &lt;b&gt;&amp;&lt;/b&gt;."),
        std::string::npos);
}

} // namespace
} // namespace quenmark
