// Hostile JSON answers over a real socket: whatever the service sends, one
// answer costs no more than the caps allow, and the call fails with a reason.
#include "rest/RestLimits.h"
#include "rest/RestService.h"

#include "tests/service/LocalService.h"
#include "workflow/Download.h"
#include "workflow/Search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quenmark {
namespace {

using namespace std::chrono_literals;
using test::LocalService;

RestServiceOptions Options(const LocalService& service) {
    RestServiceOptions options;
    options.endpoint = service.RestEndpoint();
    options.apiKey = "quenmark-test-key";
    options.userAgent = "Quenmark v1.0";
    options.unavailableWait = 20ms;
    return options;
}

// The search answers `body` (gzipped on the wire, as the service sends it).
CallResult SearchAnswering(LocalService& service, std::string body) {
    test::RestConfig config;
    test::RestFault answer = test::RestFault::Status(200, std::move(body), test::kAlways);
    answer.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    config.faults["/subtitles"] = {answer};
    service.ConfigureRest(config);
    RestService rest(Options(service));
    return rest.SearchByImdbId("eng", 770828);
}

// One subtitle with thousands of files and a long release: the rows stop at
// the cap while the files are read, and each member is cut.
TEST(RestBounds, AnItemWithThousandsOfFilesStopsAtTheRowCap) {
    std::string files;
    for (int i = 0; i < 5200; ++i)
        files += (i ? "," : "") + std::string(R"({"file_id":)") + std::to_string(i + 1) +
                 R"(,"cd_number":1,"file_name":"f)" + std::to_string(i) + R"("})";
    const std::string release(60000, 'R');
    const std::string body =
        R"({"total_pages":1,"total_count":1,"page":1,"data":[{"id":"1","type":"subtitle",)"
        R"("attributes":{"subtitle_id":"1","language":"en","release":")" +
        release + R"(","url":"https://www.opensubtitles.com/en/subtitles/legacy/1","files":[)" +
        files + "]}}]}";
    LocalService service;
    const CallResult found = SearchAnswering(service, body);
    ASSERT_TRUE(found.Ok()) << found.Failure().Sentence();
    const auto rows = ReadAnswerRows(found.Document());
    ASSERT_EQ(rows.size(), kMaxAnswerRows);
    EXPECT_EQ(rows.back().request.IDSubtitleFile, std::to_string(kMaxAnswerRows));
    EXPECT_EQ(RenderResultsText(found.Document()).substr(0, 13), "Results: 500\n");
    // The release is cut to the member cap in every row.
    EXPECT_EQ(found.Document().find(std::string(kMaxRestMemberBytes + 1, 'R')), std::string::npos);
    EXPECT_NE(found.Document().find(std::string(kMaxRestMemberBytes, 'R')), std::string::npos);
}

TEST(RestBounds, TooLargeTooDeepOrTooManyValuesFailWithAReason) {
    const auto empties = [](std::size_t count) {
        std::string body = "[";
        for (std::size_t i = 0; i < count; ++i)
            body += i ? ",[]" : "[]";
        return body + "]";
    };
    const struct {
        const char* what;
        std::string body;
        std::string reason;
    } cases[] = {
        {"past the size cap", R"({"data":[],"pad":")" + std::string(kMaxRestJsonBytes, ' ') + "\"}",
         "the answer is too large"},
        {"past the value cap", empties(kMaxRestJsonValues), "the answer holds too many values"},
        {"past the depth cap",
         std::string(kMaxRestJsonDepth + 1, '[') + std::string(kMaxRestJsonDepth + 1, ']'),
         "the answer holds too many nested levels"},
    };
    for (const auto& c : cases) {
        LocalService service;
        const CallResult found = SearchAnswering(service, c.body);
        ASSERT_FALSE(found.Ok()) << c.what;
        EXPECT_EQ(found.Failure().kind, FailureKind::BadAnswer) << c.what;
        EXPECT_NE(found.Failure().Line().find(c.reason), std::string::npos)
            << c.what << ": " << found.Failure().Line();
    }
    // Just within every cap: read.
    LocalService service;
    std::string deep = R"({"data":[],"x":)" + std::string(kMaxRestJsonDepth - 1, '[') +
                       std::string(kMaxRestJsonDepth - 1, ']') + "}";
    EXPECT_TRUE(SearchAnswering(service, deep).Ok());
}

} // namespace
} // namespace quenmark
