// The REST service against hostile answers over loopback: download hosts
// whose answers a retry cannot mend, and answers that ask for more work than
// they are worth.
#include "rest/RestService.h"

#include "platform/Version.h"
#include "tests/rest/LoopbackHttp.h"
#include "tests/rest/RestFixtures.h"
#include "tests/rest/RestOptions.h"
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TempDir.h"
#include "workflow/Search.h"
#include "workflow/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace quenmark {
namespace {

using namespace std::chrono_literals;
using test::LocalService;
using test::LoopbackHttpServer;
using test::LoopbackReply;
using test::RestConfig;
using test::RestFault;

using test::BudgetedOptions;

// The service's answer to POST /download (../shared/rest-samples), its link
// on another host.
RestFault DownloadAnswer(const std::string& link) {
    RestFault answer = RestFault::Status(
        200,
        R"({"link":")" + link +
            R"(","file_name":"heat.1995.srt","requests":1,"remaining":19,)"
            R"("message":"Your quota will be renewed in 0 hours and 28 minutes )"
            R"((2025-02-13 23:59:59 UTC) ts=1739489491 ","reset_time":"0 hours and 28 )"
            R"(minutes","reset_time_utc":"2025-02-13T23:59:59.999Z",)"
            R"("uk":"count_uid_699022","uid":699022,"ts":1739489491})",
        test::kAlways);
    answer.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    return answer;
}

std::size_t RequestsFor(const LoopbackHttpServer& host, const std::string& path) {
    const auto requests = host.Requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const std::string& request) {
            return request.rfind("GET " + path + " ", 0) == 0;
        }));
}

// A download host whose answer is wrong in itself sends the same again: the
// link is fetched once. One that broke the connection may do better next
// time, and gets its tries.
TEST(RestHostile, ALinkIsFetchedAgainOnlyWhenATryCouldMendIt) {
    const std::string text = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";
    const struct {
        const char* name;
        std::string bytes;
        FailureKind kind;
        std::size_t fetches;
    } cases[] = {
        {"HTTP/0.9: no status line", text, FailureKind::BadAnswer, 1},
        {"not the gzip it claims",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\nnot gzip at!",
         FailureKind::NotGzip, 1},
        {"too large", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\nabc",
         FailureKind::TooLarge, 1},
        {"closed before a byte", "", FailureKind::ConnectionLost, 3},
    };
    for (const auto& c : cases) {
        LocalService service;
        service.ConfigureRest(test::AnnaAndHeat());
        LoopbackHttpServer host;
        for (int k = 0; k < 3; ++k)
            host.Script("/sub/1.srt", LoopbackReply{c.bytes, 0ms, 0ms, true});
        service.AddRestFault("/download", DownloadAnswer(host.Url("/sub/1.srt")));
        test::TempDir budget;
        RestService rest(BudgetedOptions(service, budget));
        DownloadRequest row;
        row.IDSubtitleFile = "7001";
        const DownloadResult result = rest.Download(row);
        ASSERT_FALSE(result.Ok()) << c.name;
        EXPECT_EQ(result.Failure().kind, c.kind) << c.name << ": " << result.Failure().Sentence();
        EXPECT_EQ(result.Failure().host, "127.0.0.1:" + std::to_string(host.Port())) << c.name;
        EXPECT_EQ(RequestsFor(host, "/sub/1.srt"), c.fetches) << c.name;
    }
}

// A download host that moves its file to an address relative to the link
// keeps it on that host: followed, where it was refused.
TEST(RestHostile, ARelativeRedirectOfALinkIsFollowedOnItsHost) {
    const std::string text = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";
    const struct {
        const char* location;
        const char* target; // "": refused
    } cases[] = {
        {"/files/2.srt", "/files/2.srt"},
        {"2.srt?k=1", "/sub/a/2.srt?k=1"},
        {"//elsewhere.example/2.srt", ""},
        {"file:/etc/passwd", ""},
    };
    for (const auto& c : cases) {
        LocalService service;
        service.ConfigureRest(test::AnnaAndHeat());
        LoopbackHttpServer host;
        host.Script(
            "/sub/a/1.srt",
            LoopbackReply{test::Http11(302, "Found", "", {std::string("Location: ") + c.location}),
                          0ms, 0ms, false});
        if (*c.target != '\0')
            host.Script(c.target, LoopbackReply{test::Http11(200, "OK", text), 0ms, 0ms, false});
        service.AddRestFault("/download", DownloadAnswer(host.Url("/sub/a/1.srt")));
        test::TempDir budget;
        RestService rest(BudgetedOptions(service, budget));
        DownloadRequest row;
        row.IDSubtitleFile = "7001";
        const DownloadResult result = rest.Download(row);
        if (*c.target == '\0') {
            if (result.Ok())
                ADD_FAILURE() << c.location << " was followed";
            else
                EXPECT_EQ(result.Failure().Reason(), "HTTP 302 Found") << c.location;
            continue;
        }
        if (!result.Ok()) {
            ADD_FAILURE() << c.location << ": " << result.Failure().Sentence();
            continue;
        }
        EXPECT_EQ(result.Subtitle().bytes, text) << c.location;
    }
}

// One item of a real page, for pages that claim more than they bring.
std::string OneItem() {
    const std::string& page = test::kHashSearchPage;
    const auto from = page.find("{\"id\":\"900001\"");
    const auto to = page.find(",\n{\"id\":\"900002\"");
    return page.substr(from, to - from);
}

// An answer claiming a million pages of one row each is read until a page
// brings less than a page holds, and never past the pages the row cap needs.
TEST(RestHostile, PagesThatClaimMoreThanTheyBringEndThePaging) {
    const struct {
        const char* name;
        int perPage;
        std::size_t requests;
    } cases[] = {
        {"a page of 50 with one row", 50, 1},
        {"pages of one, as it says", 1, 10},
    };
    for (const auto& c : cases) {
        LocalService service;
        service.ConfigureRest(test::AnnaAndHeat());
        service.AddRestFault("/subtitles", [&] {
            RestFault page = RestFault::Status(
                200,
                R"({"total_pages":1000000,"total_count":1000000,"per_page":)" +
                    std::to_string(c.perPage) + R"(,"page":1,"data":[)" + OneItem() + "]}",
                test::kAlways);
            page.headers = {{"Content-Type", "application/json; charset=utf-8"}};
            return page;
        }());
        test::TempDir budget;
        RestServiceOptions options = BudgetedOptions(service, budget);
        options.budgetRules = test::ShortSecondRules(); // ten pages, without a real second
        RestService rest(options);
        const CallResult found = RunSearch(rest, "eng", ImdbIdRequest(113277));
        ASSERT_TRUE(found.Ok()) << c.name << ": " << found.Failure().Sentence();
        EXPECT_EQ(service.RestRequests().size(), c.requests) << c.name;
    }
}

// The budget takes the service's count of sends only as far as its
// documented limit goes: a limit of 999,999 with nothing remaining wrote a
// 16 MB budget file on every answer.
TEST(RestHostile, RateHeadersPastTheDocumentedLimitBookNoMore) {
    LocalService service;
    service.ConfigureRest(test::AnnaAndHeat());
    RestFault spent = RestFault::Status(200, R"({"data":{"output_formats":["srt"]}})");
    spent.headers = {{"Content-Type", "application/json; charset=utf-8"},
                     {"RateLimit-Limit", "999999"},
                     {"RateLimit-Remaining", "0"},
                     {"RateLimit-Reset", "1"},
                     {"X-RateLimit-Limit-Second", "999999"},
                     {"X-RateLimit-Remaining-Second", "0"}};
    service.AddRestFault("/infos/formats", spent);
    test::TempDir budget;
    RestServiceOptions options = BudgetedOptions(service, budget);
    options.budgetRules = test::ShortSecondRules();
    RestService rest(options);
    ASSERT_TRUE(LogIn(rest, "", "").Answered());
    // Five booked for the second the service said was spent, and our own one.
    EXPECT_LE(std::filesystem::file_size(budget.Path() / "request-budget"), 6u * 16u);
    // And the next send waits for that second, no longer.
    ASSERT_TRUE(RunSearch(rest, "eng", ImdbIdRequest(113277)).Ok());
    EXPECT_EQ(service.RestRequests().size(), 2u);
}

} // namespace
} // namespace quenmark
