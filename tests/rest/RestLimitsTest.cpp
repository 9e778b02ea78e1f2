// The REST service against the real service's limits and refusals, over
// loopback against the local test service: the shared request budget, the
// answers' rate headers, downloads never asked twice, TV shows by IMDb id,
// readable refusals and where a log-in may move the session.
#include "rest/RestService.h"

#include "platform/Version.h"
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

// Starts from the shared account and film set-up and adds one episode, so the service holds both a
// film and a part of a show. It is returned by value, so a test can tighten limits or add delays
// on its own copy, which it must do before passing it to ConfigureRest.
RestConfig Config() {
    RestConfig config = test::AnnaAndHeat();
    test::RestSubtitle episode;
    episode.language = "en";
    episode.feature_type = "Episode";
    episode.title = "Pilot";
    // The episode's own id differs from its show's. A search for 2193021 can therefore match this
    // row only through the parent's id.
    episode.imdb_id = 1000001;
    episode.parent_title = "Harbour Lights";
    episode.parent_imdb_id = 2193021;
    episode.season_number = 1;
    episode.episode_number = 1;
    episode.release = "Harbour.Lights.S01E01";
    config.subtitles.push_back(episode);
    return config;
}

using test::BudgetedOptions;

// Flattens the service's request log to strings such as "POST /api/v1/download", in the order
// recorded. The query is a separate part of each request and is not included.
std::vector<std::string> Paths(const LocalService& service) {
    std::vector<std::string> paths;
    for (const auto& request : service.RestRequests())
        paths.push_back(request.method + " " + request.Path());
    return paths;
}

// Compares whole strings, so the path given must carry the method and the /api/v1 prefix. Anything
// shorter counts as zero instead of matching in part.
std::size_t Count(const std::vector<std::string>& paths, const std::string& path) {
    return static_cast<std::size_t>(std::count(paths.begin(), paths.end(), path));
}

// Gets a downloadable row the way a program would, by searching and taking the first file id from
// the answer. It uses EXPECT because a function that returns a value cannot use ASSERT, so a
// failed search marks the test failed but does not stop it here. The search is itself a request to
// the service and takes from the budget.
DownloadRequest FirstRow(RestService& rest) {
    const CallResult found = RunSearch(rest, "eng", ImdbIdRequest(113277));
    EXPECT_TRUE(found.Ok());
    // The id is found by matching the answer's text, with the tags directly next to each other.
    // Without a match the row goes back with its fields empty.
    const auto start = found.Document().find("<name>IDSubtitleFile</name><value><string>");
    DownloadRequest row;
    if (start == std::string::npos)
        return row;
    const auto from = start + std::string("<name>IDSubtitleFile</name><value><string>").size();
    // The value runs from just after the opening tag to the next '<', so "<string>123</string>"
    // gives "123".
    row.IDSubtitleFile = found.Document().substr(from, found.Document().find('<', from) - from);
    row.SubFileName = "Heat.1995.DVDRip.srt";
    return row;
}

// The service allows five requests in each shortened second of 100 ms, while the client's rules
// allow five in 150 ms. The extra 50 ms leaves room for requests that travel at slightly different
// speeds.
TEST(RestLimits, TwoSessionsShareOneBudgetAndProvokeNo429) {
    LocalService service;
    RestConfig config = Config();
    config.requestsPerSecond = 5;
    config.second = test::kShortSecond;
    service.ConfigureRest(config);
    // The two sessions have only this folder in common. Giving each its own would leave them
    // counting apart.
    test::TempDir budget;
    RestServiceOptions options = BudgetedOptions(service, budget);
    options.budgetRules = test::ShortSecondRules();
    // Two programs' sessions, taking turns.
    RestService one(options);
    RestService two(options);
    // Odd turns go to one session and even turns to the other, four searches each. Neither reaches
    // five alone, so only a shared count can hold the eight together under the limit.
    for (int k = 0; k < 8; ++k) {
        ASSERT_TRUE(RunSearch(k % 2 ? one : two, "eng", ImdbIdRequest(113277)).Ok());
    }
    // Successful searches alone would not prove this, because a call that meets a 429 waits and
    // tries again. The service's own count shows that none was sent.
    EXPECT_EQ(service.RestTooManyRequests(), 0);
    const auto requests = service.RestRequests();
    ASSERT_EQ(requests.size(), 8u);
    // Compares each request with the fifth one before it: 5 with 0, 6 with 1 and 7 with 2. At
    // least 100 ms between the two means no six requests fell inside one of the service's seconds.
    for (std::size_t i = 5; i < requests.size(); ++i)
        EXPECT_GE(requests[i].at - requests[i - 5].at, test::kShortSecond) << i;
}

// The budget's rules and clock are the instance's: under the service's rules
// a second log-in waits its second on the clock, under relaxed ones not at all.
TEST(RestLimits, TheBudgetWaitsByTheInstancesRulesAndClock) {
    LocalService service;
    service.ConfigureRest(Config());
    const struct {
        const char* name;
        // An empty value leaves the client on its built-in rules. The relaxed ones allow 1000
        // requests and 1000 log-ins a millisecond, which two log-ins cannot use up.
        std::optional<BudgetRules> rules;
        bool waits;
    } cases[] = {
        {"the service's rules", std::nullopt, true},
        {"relaxed rules", BudgetRules{{{1, 1000}}, {{1, 1000}}}, false},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the first case's bookings from delaying the second.
        test::TempDir budget;
        RestServiceOptions options = BudgetedOptions(service, budget);
        // The test keeps its own pointer to the clock it hands over, so it can read afterwards how
        // long the client slept on it.
        const auto clock = std::make_shared<test::TestClock>();
        options.clock = clock;
        options.budgetRules = c.rules;
        RestService rest(options);
        // The first log-in takes the one place in its window and the second has to wait for the
        // next. Both must return a token, so a wait is told apart from a refusal.
        ASSERT_TRUE(LogIn(rest, "anna", "s3cret").token) << c.name;
        ASSERT_TRUE(LogIn(rest, "anna", "s3cret").token) << c.name;
        if (c.waits) {
            EXPECT_GE(clock->Slept(), 1s) << c.name;
        } else {
            EXPECT_EQ(clock->Slept(), 0ms) << c.name;
        }
    }
}

// The client has booked one request out of five, so its own count would let the search go at once.
// Only the rate headers on the successful answer can hold it back.
TEST(RestLimits, AnAnswerSayingNothingRemainsMakesTheNextCallWait) {
    LocalService service;
    service.ConfigureRest(Config());
    test::TempDir budget;
    RestServiceOptions options = BudgetedOptions(service, budget);
    options.budgetRules = test::ShortSecondRules();
    RestService rest(options);
    // Another program on this address spent the second: the service says so.
    RestFault spent = RestFault::Status(200, R"({"data":{"output_formats":["srt"]}})");
    // The header list is replaced as a whole, so the content type is given along with the rate
    // headers.
    spent.headers = {{"Content-Type", "application/json; charset=utf-8"},
                     {"RateLimit-Limit", "5"},
                     {"RateLimit-Remaining", "0"},
                     {"RateLimit-Reset", "1"},
                     {"X-RateLimit-Limit-Second", "5"},
                     {"X-RateLimit-Remaining-Second", "0"}};
    service.AddRestFault("/infos/formats", spent);
    // An empty name and password make a log-in without an account. It sends a single request, to
    // the path that carries the fault, and so receives the spent budget's headers.
    ASSERT_TRUE(LogIn(rest, "", "").Answered());
    ASSERT_TRUE(RunSearch(rest, "eng", ImdbIdRequest(113277)).Ok());
    const auto requests = service.RestRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The client's short window is 150 ms. The bound is 10 ms lower because the times are taken
    // where the requests arrive, not where they are sent.
    EXPECT_GE(requests[1].at - requests[0].at, 140ms);
}

// When the answer to a download request fails or is lost, the service may already have counted it.
// Sending it again could cost the user a second download, so the client reports the failure and
// says that one may be gone.
TEST(RestLimits, ADownloadIsNeverAskedTwice) {
    const struct {
        const char* name;
        RestFault fault;
        const char* reason;
    } cases[] = {
        {"503 page", RestFault::Of(RestFaultKind::Unavailable),
         "the service's gateway refused the request (503 Service Unavailable)"},
        {"502 page", RestFault::Of(RestFaultKind::BadGateway), "HTTP 502 Bad Gateway"},
        {"500", RestFault::Status(500, R"({"message":"oops"})"), "HTTP 500 Internal Server Error"},
        {"cut short", RestFault::Of(RestFaultKind::Close), "the connection was lost"},
    };
    for (const auto& c : cases) {
        // Each case has its own service and budget, so the request count below belongs to that
        // case alone.
        LocalService service;
        service.ConfigureRest(Config());
        test::TempDir budget;
        RestService rest(BudgetedOptions(service, budget));
        ASSERT_TRUE(LogIn(rest, "anna", "s3cret").Answered());
        // The log-in and the search come before the fault is added, so the download is the first
        // call that can meet it.
        const DownloadRequest row = FirstRow(rest);
        service.AddRestFault("/download", c.fault);
        const DownloadResult result = rest.Download(row);
        ASSERT_FALSE(result.Ok()) << c.name;
        EXPECT_EQ(Count(Paths(service), "POST /api/v1/download"), 1u) << c.name;
        EXPECT_TRUE(result.Failure().downloadMayCount) << c.name;
        // rfind with position 0 tests whether the reason starts with the expected text. Further
        // detail may follow it.
        EXPECT_EQ(result.Failure().Reason().rfind(c.reason, 0), 0u)
            << c.name << ": " << result.Failure().Reason();
        EXPECT_NE(result.Failure().Sentence().find("may have counted a download"),
                  std::string::npos)
            << c.name;
    }
    // The link is a file, not a request for one: it is fetched again.
    LocalService service;
    service.ConfigureRest(Config());
    test::TempDir budget;
    RestService rest(BudgetedOptions(service, budget));
    ASSERT_TRUE(LogIn(rest, "anna", "s3cret").Answered());
    const DownloadRequest row = FirstRow(rest);
    service.AddRestFault("file", RestFault::Of(RestFaultKind::Unavailable));
    const DownloadResult saved = rest.Download(row);
    // The streamed message is evaluated only when the assertion fails, so the failure is read only
    // when there is one.
    ASSERT_TRUE(saved.Ok()) << saved.Failure().Sentence();
    // The retry repeats the fetch of the link and not the request that produced it, so the counted
    // call still happens once.
    EXPECT_EQ(Count(Paths(service), "POST /api/v1/download"), 1u);
    EXPECT_EQ(service.RestLinkFetches(), 1);
}

// An id does not tell whether it belongs to a film or a show. The client asks for it as a title's
// own id first and as a parent's id only when that finds nothing.
TEST(RestLimits, AShowsImdbIdIsAskedAsTheParentsToo) {
    LocalService service;
    service.ConfigureRest(Config());
    test::TempDir budget;
    RestService rest(BudgetedOptions(service, budget));
    const CallResult show = RunSearch(rest, "eng", ImdbIdRequest(2193021));
    ASSERT_TRUE(show.Ok());
    // The expected text is 11 characters with its line break, so a count such as 10 cannot pass
    // for 1.
    EXPECT_EQ(RenderResultsText(show.Document()).substr(0, 11), "Results: 1\n");
    const CallResult movie = RunSearch(rest, "eng", ImdbIdRequest(113277));
    ASSERT_TRUE(movie.Ok());
    // An id that matches neither way costs both queries and still gives a successful, empty
    // answer.
    const CallResult nothing = RunSearch(rest, "eng", ImdbIdRequest(42));
    ASSERT_TRUE(nothing.Ok());
    std::vector<std::string> queries;
    for (const auto& request : service.RestRequests())
        queries.push_back(request.Query());
    // Three searches make five requests: two for the show, one for the film, whose first query
    // finds it, and two for the unknown id. The parameters are in alphabetical order and "eng" is
    // sent as "en", and both are part of the comparison.
    EXPECT_EQ(queries, (std::vector<std::string>{
                           "imdb_id=2193021&languages=en", "languages=en&parent_imdb_id=2193021",
                           "imdb_id=113277&languages=en", "imdb_id=42&languages=en",
                           "languages=en&parent_imdb_id=42"}));
}

TEST(RestLimits, RefusalsSayWhoRefusedAndWhy) {
    const std::string page403 =
        "<!DOCTYPE html>\r\n<html><head><title>Attention Required! | Cloudflare</title></head>"
        "<body><h1>Sorry, you have been blocked</h1><p>This request was blocked: a "
        "User-Agent header we do not accept.</p></body></html>\r\n";
    // This page mentions the User-Agent header, which makes the client add the agent it sent to
    // the reason. The plain page below does not mention it and gets the short text.
    RestFault gateway403 = RestFault::Status(403, page403);
    gateway403.headers = {{"Content-Type", "text/html; charset=UTF-8"}, {"Server", "cloudflare"}};
    RestFault plainPage403 = RestFault::Status(403, "<html><body>Forbidden</body></html>");
    plainPage403.headers = {{"Content-Type", "text/html"}};
    // The service's own answer to a hash it cannot read: no body, the reason
    // in a header.
    RestFault badHash = RestFault::Status(400, "");
    badHash.headers = {{"Content-Length", "0"},
                       {"Via", "kong/3.3.0"},
                       {"X-Reason", "Request parameters does not make sense, moviehash is wrong"}};
    // Must be put together exactly as BudgetedOptions does it, because the reason is compared as a
    // whole.
    const std::string agent = std::string("Quenmark v") + kVersion;
    const struct {
        const char* name;
        RestFault fault;
        std::optional<FailureKind> kind; // nullopt: the status reaches the page
        std::string text;
    } cases[] = {
        {"the key", RestFault::Of(RestFaultKind::RefusedKey), FailureKind::ApiKeyRefused,
         "the service refused the API key (You cannot consume this service)"},
        {"a gateway's 403", gateway403, FailureKind::GatewayRefused,
         "the service's gateway refused the request (403 Forbidden; its page names the "
         "User-Agent header, which was \"" +
             agent + "\")"},
        {"a bare 403 page", plainPage403, FailureKind::GatewayRefused,
         "the service's gateway refused the request (403 Forbidden)"},
        {"a 503 page twice", RestFault::Of(RestFaultKind::Unavailable, 2),
         FailureKind::GatewayRefused,
         "the service's gateway refused the request (503 Service Unavailable)"},
        {"a bad hash", badHash, std::nullopt,
         "400 Bad Request: Request parameters does not make sense, moviehash is wrong"},
    };
    for (const auto& c : cases) {
        LocalService service;
        service.ConfigureRest(Config());
        test::TempDir budget;
        RestService rest(BudgetedOptions(service, budget));
        // The 503 case asks for two faulty answers because the client tries a 503 once more. With
        // a single one the second try would succeed and there would be no refusal to check.
        service.AddRestFault("/subtitles", c.fault);
        const CallResult result =
            RunSearch(rest, "eng", MovieFileRequest("0123456789abcdef", 1000));
        // A refusal by the key check or a gateway fails the call. The service's own 400 is an
        // answer to the question asked, so the call succeeds and the status is read from its
        // document.
        if (c.kind) {
            ASSERT_FALSE(result.Ok()) << c.name;
            EXPECT_EQ(result.Failure().kind, *c.kind) << c.name;
            EXPECT_EQ(result.Failure().Reason(), c.text) << c.name;
            EXPECT_TRUE(result.Failure().Refusal()) << c.name;
        } else {
            ASSERT_TRUE(result.Ok()) << c.name << ": " << result.Failure().Sentence();
            EXPECT_EQ(AnswerStatus(result.Document()), c.text) << c.name;
        }
    }
}

// The log-in's answer names a host for the session's later calls. The client goes there only when
// the host belongs with the one it was set up for; even the public service's own host is turned
// down while it talks to the local one.
TEST(RestLimits, ALogInMovesTheSessionOnlyWithinTheDomain) {
    const struct {
        const char* baseUrl;
        bool moves;
    } cases[] = {{"localhost", true}, {"evil.example", false}, {"api.opensubtitles.com", false}};
    for (const auto& c : cases) {
        LocalService service;
        RestConfig config = Config();
        config.baseUrl = c.baseUrl;
        service.ConfigureRest(config);
        test::TempDir budget;
        RestService rest(BudgetedOptions(service, budget));
        ASSERT_TRUE(LogIn(rest, "anna", "s3cret").token) << c.baseUrl;
        // Turning the host down does not fail the log-in: the token is kept and the session stays
        // on its first endpoint.
        EXPECT_EQ(rest.CurrentEndpoint(),
                  c.moves ? service.RestEndpoint(c.baseUrl) : service.RestEndpoint())
            << c.baseUrl;
        // One more call shows that the chosen endpoint really serves the session, whether it moved
        // or stayed.
        ASSERT_TRUE(RunSearch(rest, "eng", ImdbIdRequest(113277)).Ok()) << c.baseUrl;
    }
}

TEST(RestLimits, ALogInTheBudgetCannotAllowSoonFailsAtOnce) {
    LocalService service;
    RestConfig config = Config();
    // The service enforces its log-in limit here, so a second log-in sent too early would show up
    // in the count of 429 answers at the end.
    config.loginRateLimit = true;
    service.ConfigureRest(config);
    test::TempDir budget;
    RestServiceOptions options = BudgetedOptions(service, budget);
    // Shorter than the one-second log-in window. The wait needed is then longer than the wait
    // allowed, and the client must give up before sending anything.
    options.maxBudgetWait = 200ms;
    RestService rest(options);
    ASSERT_TRUE(LogIn(rest, "anna", "s3cret").token);
    const auto start = std::chrono::steady_clock::now();
    const LogInFields again = LogIn(rest, "anna", "s3cret");
    ASSERT_FALSE(again.Answered());
    EXPECT_EQ(again.failure->kind, FailureKind::RateLimited);
    EXPECT_NE(again.failure->Reason().find("one log-in a second"), std::string::npos);
    // Half a second lies between the 200 ms allowed and the full second a patient client would
    // sleep, so it tells failing at once from waiting and then failing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(service.RestTooManyRequests(), 0);
}

// Bookings are stored as wall-clock milliseconds because different programs read the same file. A
// steady clock's readings would only make sense within one run of the machine.
std::int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A clock that stepped back leaves bookings ahead of now; a damaged file
// leaves numbers no clock reads. No call waits for them, and the file
// forgets them.
TEST(RestLimits, BookingsNoClockCouldHaveMadeHoldNothingBack) {
    const std::int64_t now = WallMs();
    // Turns an offset from now into the text of a booking. A line starting with "r" books a
    // request and one starting with "l" a log-in.
    const auto at = [&](std::int64_t ms) { return std::to_string(now + ms); };
    const struct {
        const char* name;
        // In the queue case five requests stand at 60,000 ms and a sixth 1,050 ms later, just as
        // the rules would space them. The queue agrees with itself, so only its distance from now
        // shows that it is stale.
        std::string file;
    } cases[] = {
        {"a request ten minutes ahead", "r " + at(600'000) + "\n"},
        {"a log-in a day ahead", "r " + at(86'400'000) + "\nl " + at(86'400'000) + "\n"},
        {"a queue behind one ahead", "r " + at(60'000) + "\nr " + at(60'000) + "\nr " + at(60'000) +
                                         "\nr " + at(60'000) + "\nr " + at(60'000) + "\nr " +
                                         at(61'050) + "\n"},
        // Wraps to 5 * 10^18 when read into 64 bits without a check.
        {"22 digits", "r 1849674407370955161600\n"},
        {"a log-in without its request", "l " + at(30'000) + "\n"},
    };
    for (const auto& c : cases) {
        LocalService service;
        service.ConfigureRest(Config());
        test::TempDir budget;
        // Written before the client exists, so the client finds the file as if an earlier program
        // had left it.
        budget.Write("request-budget", c.file);
        RestServiceOptions options = BudgetedOptions(service, budget);
        // The nearest false booking is 30 seconds ahead. A client that honoured it would need
        // longer than these 5 seconds and would fail the call, which the checks below notice.
        options.maxBudgetWait = 5s;
        RestService rest(options);
        const CallResult found = RunSearch(rest, "eng", ImdbIdRequest(113277));
        EXPECT_TRUE(found.Ok()) << c.name << ": " << found.Failure().Sentence();
        // Log-ins have rules of their own, so a stale log-in booking would hold back this call and
        // not the search.
        EXPECT_TRUE(LogIn(rest, "anna", "s3cret").token) << c.name;
        const std::string kept = test::ReadFile(budget.Path() / "request-budget");
        std::size_t lines = 0;
        // Walks the file line by line, counting as it goes. A last line without a line break is
        // taken to the end of the text, since substr cuts an oversized length short.
        for (std::size_t from = 0; from < kept.size(); ++lines) {
            const auto end = kept.find('\n', from);
            const std::string line = kept.substr(from, end - from);
            from = end == std::string::npos ? kept.size() : end + 1;
            // Makes sure something follows the letter and the space before the rest is read as a
            // number.
            ASSERT_GT(line.size(), 2u) << c.name;
            if (line[0] == 'r' || line[0] == 'l') {
                // No genuine booking lies further ahead than the longest wait allowed, 5,000 ms.
                // The 22-digit number, if it had been kept, would not fit and stoll would throw.
                EXPECT_LE(std::stoll(line.substr(2)), WallMs() + 5000) << c.name << ": " << line;
            }
        }
        // The queue case began with six lines, so it passes only if the stale ones were removed
        // and not merely ignored.
        EXPECT_LE(lines, 4u) << c.name << ": " << kept;
    }
}

// Calls started from the window's events while calls wait: past the
// transport's limit one is refused, and says so (not "connection lost").
TEST(RestLimits, TooManyCallsAtOnceSayWhatHappened) {
    LocalService service;
    RestConfig config = Config();
    // Keeps each search open long enough for others to start on top of it.
    config.delay["/subtitles"] = 300ms;
    service.ConfigureRest(config);
    test::TempDir budget;
    RestService rest(BudgetedOptions(service, budget));
    std::vector<CallFailure> failures;
    int started = 0;
    // The hook runs while a call waits, and the search it starts waits too, so the hook runs again
    // inside it. The calls nest this way until the limit on started ones is reached.
    const test::ScopedHook hook([&] {
        if (started >= 5)
            return;
        // Counted before the nested search, because the hook comes back in during that search.
        // Counting afterwards would leave the number unchanged at each level and the nesting would
        // not end here.
        ++started;
        const CallResult nested = RunSearch(rest, "eng", ImdbIdRequest(113277));
        if (!nested.Ok())
            failures.push_back(nested.Failure());
    });
    // The outermost call still has to succeed: refusing a later one must not disturb those already
    // under way.
    EXPECT_TRUE(RunSearch(rest, "eng", ImdbIdRequest(113277)).Ok());
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures.front().kind, FailureKind::TooManyAtOnce);
    EXPECT_EQ(failures.front().Reason(), "too many calls at once; wait for the others to finish");
}

} // namespace
} // namespace quenmark
