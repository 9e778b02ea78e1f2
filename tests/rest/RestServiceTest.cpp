// The REST service behind the seam, over loopback against the local test
// service's REST face: the session, the searches as answer documents, and
// every rule of the service's limits.
#include "rest/RestService.h"

#include "platform/Version.h"
#include "service/AntiFreeze.h"
#include "tests/rest/RestOptions.h"
#include "tests/rest/TestClock.h"
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TempDir.h"
#include "workflow/Search.h"
#include "workflow/Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quenmark {
namespace {

using namespace std::chrono_literals;
using test::LocalService;
using test::RestConfig;
using test::RestFault;
using test::RestFaultKind;

// Starts from the shared fixture and narrows it to two entries that differ in language, release
// and hash. An IMDb search in "eng" therefore finds one entry, a title search in "ger,eng" finds
// both, and only the first carries a hash to match.
RestConfig Config() {
    RestConfig config = test::AnnaAndHeat();
    // A copy, not a reference, because the assignment to `config.subtitles` below replaces the
    // element it comes from.
    test::RestSubtitle heat = config.subtitles.front();
    heat.download_count = 900;
    heat.moviehash = "8e245d9679d31e12";
    test::RestSubtitle german = heat;
    german.language = "de";
    german.release = "Heat.1995.German";
    german.moviehash.clear();
    config.subtitles = {heat, german};
    return config;
}

// Points a client at the port this service listens on. `key` is a parameter so that a test can
// present one the service refuses; tests that need a budget folder or a clock of their own add it
// to the returned options before building the `RestService`.
RestServiceOptions Options(const LocalService& service, std::string key = "quenmark-test-key") {
    RestServiceOptions options;
    options.endpoint = service.RestEndpoint();
    options.apiKey = std::move(key);
    options.userAgent = std::string("Quenmark v") + kVersion;
    options.unavailableWait = 50ms;
    return options;
}

// Reduces each recorded request to method and path, leaving the query out, so that a test can
// compare the order of calls as one list.
std::vector<std::string> Paths(const LocalService& service) {
    std::vector<std::string> paths;
    for (const auto& request : service.RestRequests())
        paths.push_back(request.method + " " + request.Path());
    return paths;
}

// Both host names resolve to the loopback address, so the one service sees the traffic before and
// after the switch, and the Host header tells the two apart. The calls must run in this order,
// because the path list and the indexes below depend on it.
TEST(RestService, ASessionLogsInSwitchesToItsHostSearchesAndLogsOut) {
    LocalService service;
    RestConfig config = Config();
    config.baseUrl = "localhost"; // a member's own host
    service.ConfigureRest(config);
    RestService rest(Options(service));

    const LogInFields logIn = LogIn(rest, "anna", "s3cret");
    ASSERT_TRUE(logIn.Answered()) << logIn.failure->Sentence();
    EXPECT_EQ(logIn.status, "200 OK");
    ASSERT_TRUE(logIn.token);
    // A set token alone proves little, since anonymous and refused log-ins also set it, to "". The
    // length shows that a real one arrived.
    EXPECT_GT(logIn.token->size(), 100u);
    // The log-in moved the client to the host the service named; the port and path stay as they
    // were.
    EXPECT_EQ(rest.CurrentEndpoint(), service.RestEndpoint("localhost"));

    const DownloadInfoTexts info = RefreshDownloadInfo(rest);
    EXPECT_EQ(info.checkedBy, "Checked User id: 123456");
    EXPECT_EQ(info.limit, "Download Limit (24h): 20");
    EXPECT_EQ(info.count, "Download Count (24h): 0");

    const CallResult found = RunSearch(rest, "eng", ImdbIdRequest(113277));
    ASSERT_TRUE(found.Ok());
    // Eleven characters are "Results: " (9), the digit and the line break. Including the break
    // keeps a count such as 10 from passing as 1.
    EXPECT_EQ(RenderResultsText(found.Document()).substr(0, 11), "Results: 1\n");
    // The document pads the id to seven digits, so 113277 reads 0113277, while the query checked
    // further down carries it without the zero.
    EXPECT_NE(found.Document().find("<name>IDMovieImdb</name><value><string>0113277"),
              std::string::npos);
    LogOut(rest);

    EXPECT_EQ(Paths(service),
              (std::vector<std::string>{"POST /api/v1/login", "GET /api/v1/infos/user",
                                        "GET /api/v1/subtitles", "DELETE /api/v1/logout"}));
    const auto requests = service.RestRequests();
    // The first request is the log-in itself, sent to the original host before a token exists, so
    // host and token are checked from index 1 on.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        SCOPED_TRACE(r.target);
        EXPECT_EQ(r.Header("Api-Key"), "quenmark-test-key");
        EXPECT_EQ(r.Header("User-Agent"), std::string("Quenmark v") + kVersion);
        EXPECT_EQ(r.Header("Accept"), "application/json");
        // After the log-in: the member's host, with the token.
        if (i > 0) {
            EXPECT_EQ(r.Header("Host"), "localhost:" + std::to_string(service.Port()));
            EXPECT_EQ(r.Header("Authorization"), "Bearer " + *logIn.token);
        }
    }
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    // The three-letter "eng" has become the service's "en", and the parameter names are in
    // ascending order, the form the service accepts without a redirect.
    EXPECT_EQ(requests[2].Query(), "imdb_id=113277&languages=en");
    // One connection per host: the log-in's, then the member host's.
    EXPECT_EQ(requests[1].connection, requests[3].connection);
}

// Each block builds its own client against the same service, so no session carries over from one
// case to the next, while the service's request record keeps growing.
TEST(RestService, AnonymousSessionsAndRefusals) {
    LocalService service;
    service.ConfigureRest(Config());
    {
        RestService rest(Options(service));
        const LogInFields anonymous = LogIn(rest, "", "");
        EXPECT_EQ(anonymous.token, "");
        EXPECT_EQ(anonymous.status, "200 OK");
        // Nothing known yet: the labels stay empty rather than guessed.
        const DownloadInfoTexts info = RefreshDownloadInfo(rest);
        EXPECT_EQ(info.checkedBy, "Checked Client IP: ");
        EXPECT_EQ(info.limit, "Download Limit (24h): ");
        EXPECT_TRUE(RunSearch(rest, "all", ImdbIdRequest(113277)).Ok());
    }
    {
        RestService rest(Options(service));
        // The anonymous block has already left requests in the record, so only the increase from
        // here is compared.
        const std::size_t before = service.RestRequests().size();
        const LogInFields refused = LogIn(rest, "anna", "wrong");
        // A wrong password still counts as an answer: the token is "" just as for an anonymous
        // session, and only the status tells the two apart.
        EXPECT_EQ(refused.token, "");
        EXPECT_EQ(refused.status, "401 Unauthorized");
        // Never the same credentials twice.
        EXPECT_EQ(service.RestRequests().size(), before + 1);
    }
    {
        RestService rest(Options(service, "not-the-key"));
        const LogInFields refused = LogIn(rest, "anna", "s3cret");
        // A refused key, unlike a refused password, is a failure of the call, so there is no
        // log-in answer to read.
        ASSERT_FALSE(refused.Answered());
        EXPECT_EQ(refused.failure->kind, FailureKind::ApiKeyRefused);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check. The port after the colon differs from run to run and is left out.
        EXPECT_EQ(refused.failure->Sentence().rfind("127.0.0.1:", 0), 0u)
            << refused.failure->Sentence();
    }
}

// Runs a hash search and a title search, then checks both the documents they return and the
// queries that went out for them.
TEST(RestService, SearchesAsAnswerDocuments) {
    LocalService service;
    service.ConfigureRest(Config());
    RestService rest(Options(service));
    ASSERT_TRUE(LogIn(rest, "", "").Answered());

    const CallResult byHash = RunSearch(rest, "all", MovieFileRequest("8e245d9679d31e12", 123456));
    ASSERT_TRUE(byHash.Ok());
    EXPECT_NE(byHash.Document().find("<name>MatchedBy</name><value><string>moviehash"),
              std::string::npos);
    const CallResult byTitle =
        RunSearch(rest, "ger,eng", TitleRequest(ValidateTitle("HEAT", "", "")));
    ASSERT_TRUE(byTitle.Ok());
    EXPECT_EQ(RenderResultsText(byTitle.Document()).substr(0, 11), "Results: 2\n");

    const auto requests = service.RestRequests();
    // Counted from the end, the hash search is second to last and the title search last, whatever
    // the log-in sent before them. "all" adds no languages parameter, and the file size passed
    // with the hash is not sent.
    EXPECT_EQ(requests[requests.size() - 2].Query(), "moviehash=8e245d9679d31e12");
    // "ger,eng" goes out translated and sorted as "de,en", and the title in lower case.
    EXPECT_EQ(requests.back().Query(), "languages=de,en&query=heat");

    // A code the service does not know is said before anything goes out.
    EXPECT_EQ(rest.LanguageProblem("eng,xyz"), "\"xyz\" is not a language code the service knows.");
    const auto problem = CheckLanguages(rest, " xyz ");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->caption, "Format problem");
    // Upper case, a regional code and "all" within a list are all accepted.
    EXPECT_FALSE(rest.LanguageProblem("POB,pt-br,all"));
}

// The 620 entries exceed the cap: 500 results arrive in ten requests, 50 to a page, where reading
// everything would take thirteen.
TEST(RestService, ReadsEveryPageUpToTheCapWithinTheRateLimit) {
    LocalService service;
    RestConfig config;
    config.everything = true;
    config.subtitles = test::GeneratedRestSubtitles(620);
    config.requestsPerSecond = 5; // more would be refused with a 429
    config.second = test::kShortSecond;
    service.ConfigureRest(config);
    // Declared before the client, so the folder object outlives the client that uses it.
    test::TempDir budget;
    RestServiceOptions options = Options(service);
    options.budgetFolder = budget.Path();
    options.budgetRules = test::ShortSecondRules();
    RestService rest(options);
    const CallResult found = RunSearch(rest, "all", ImdbIdRequest(1));
    ASSERT_TRUE(found.Ok()) << found.Failure().Sentence();
    EXPECT_EQ(RenderResultsText(found.Document()).substr(0, 13), "Results: 500\n");
    const auto requests = service.RestRequests();
    // No log-in happens in this test, so the ten requests are the ten pages. The check has to stop
    // the test on failure, because index 9 is read next.
    ASSERT_EQ(requests.size(), 10u);
    // Page 1 is the default and is left out of the query; later pages name theirs.
    EXPECT_EQ(requests[0].Query(), "imdb_id=1");
    EXPECT_EQ(requests[9].Query(), "imdb_id=1&page=10");
    // With five requests allowed per window, a request and the fifth one before it must lie at
    // least a window apart: 5 against 0, up to 9 against 4. The times are those the service
    // recorded.
    for (std::size_t i = 5; i < requests.size(); ++i)
        EXPECT_GE(requests[i].at - requests[i - 5].at, test::kShortSecond) << i;
}

TEST(RestService, RedirectsRetriesAndAnExpiredToken) {
    LocalService service;
    service.ConfigureRest(Config());
    RestServiceOptions options = Options(service);
    // The clock is shared with the client: its waits advance the clock instead of blocking, and
    // the test reads from it how long they would have taken.
    const auto clock = std::make_shared<test::TestClock>();
    options.clock = clock;
    RestService rest(options);
    const LogInFields logIn = LogIn(rest, "anna", "s3cret");
    ASSERT_TRUE(logIn.token);
    const auto search = [&] { return RunSearch(rest, "eng", ImdbIdRequest(113277)); };
    // `n` must not exceed the number of requests recorded so far, or the range would begin before
    // the list.
    const auto lastPaths = [&](std::size_t n) {
        const auto all = Paths(service);
        return std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
    };

    // A redirect on the same host is followed with every header.
    RestFault moved = RestFault::Status(301);
    moved.headers = {{"Location", "/api/v1/subtitles?imdb_id=113277&languages=en"}};
    service.AddRestFault("/subtitles", moved);
    ASSERT_TRUE(search().Ok());
    const auto afterRedirect = service.RestRequests().back();
    EXPECT_EQ(afterRedirect.Header("Authorization"), "Bearer " + *logIn.token);
    EXPECT_EQ(afterRedirect.Header("Api-Key"), "quenmark-test-key");
    // One to another host is not.
    moved.headers = {{"Location", "http://192.0.2.1/api/v1/subtitles"}};
    service.AddRestFault("/subtitles", moved);
    // The redirect is not followed, so the call ends with the 301 itself as its failure.
    EXPECT_EQ(search().Failure().kind, FailureKind::HttpStatus);

    // A 429 is waited out; three in a row end the call.
    service.AddRestFault("/subtitles", RestFault::RateLimit(1));
    // The clock adds up all waits since it was made, so the wait for this one 429 is the
    // difference.
    const auto before = clock->Slept();
    ASSERT_TRUE(search().Ok());
    EXPECT_GE(clock->Slept() - before, 1s);
    // Faults stay queued until spent. The client's three tries use up all three, which leaves the
    // next search a clean start.
    service.AddRestFault("/subtitles", RestFault::RateLimit(0, 3));
    const CallResult limited = search();
    ASSERT_FALSE(limited.Ok());
    EXPECT_EQ(limited.Failure().kind, FailureKind::RateLimited);
    EXPECT_EQ(limited.Failure().Refusal(), true);

    // A 503 page from the CDN gets one more try.
    service.AddRestFault("/subtitles", RestFault::Of(RestFaultKind::Unavailable));
    EXPECT_TRUE(search().Ok());
    // Two faults cover both the first try and the single retry, so this call has to fail.
    service.AddRestFault("/subtitles", RestFault::Of(RestFaultKind::Unavailable, 2));
    const CallResult unavailable = search();
    ASSERT_FALSE(unavailable.Ok());
    EXPECT_EQ(unavailable.Failure().Reason(),
              "the service's gateway refused the request (503 Service Unavailable)");

    // An expired token: one new log-in, then the call again.
    service.ExpireRestTokens();
    EXPECT_TRUE(search().Ok());
    EXPECT_EQ(lastPaths(3), (std::vector<std::string>{"GET /api/v1/subtitles", "POST /api/v1/login",
                                                      "GET /api/v1/subtitles"}));
}

TEST(RestService, BrokenAnswersAreFailuresWithAReason) {
    LocalService service;
    service.ConfigureRest(Config());
    RestService rest(Options(service));
    for (const RestFaultKind kind : {RestFaultKind::NotJson, RestFaultKind::Truncated}) {
        // One fault is queued for each call. If the client tried again after a broken answer, the
        // second try would succeed and the check below would fail.
        service.AddRestFault("/subtitles", RestFault::Of(kind));
        const CallResult result = RunSearch(rest, "eng", ImdbIdRequest(113277));
        ASSERT_FALSE(result.Ok());
        EXPECT_FALSE(result.Failure().Reason().empty());
    }
    // The same client must still work once the broken answers are spent.
    EXPECT_TRUE(RunSearch(rest, "eng", ImdbIdRequest(113277)).Ok());
}

TEST(RestService, ClosingTheWindowEndsAWaitingCallAtOnce) {
    LocalService service;
    RestConfig config = Config();
    config.delay["/subtitles"] = 5s;
    service.ConfigureRest(config);
    RestService rest(Options(service));
    // The hook must be in place before the search starts, since that call blocks this thread and
    // only the hook can abandon its wait.
    const test::ScopedHook hook([] { AntiFreeze::Instance().AbandonPendingWaits(); });
    const auto start = std::chrono::steady_clock::now();
    const CallResult result = RunSearch(rest, "eng", ImdbIdRequest(113277));
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.Failure().kind, FailureKind::Cancelled);
    // The bound lies well below the 5 s the service delays its answer, so a call that sat the
    // delay out would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

} // namespace
} // namespace quenmark
