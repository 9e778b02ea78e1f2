/*
 * Runs whole searches against a local test service: a request is built, RunSearch sends it through
 * an XmlRpcService, and the answer becomes a results page, an empty page or a page that gives the
 * reason for a failure. The tests look at both ends, at the calls the service recorded and at the
 * text of the page. A temporary folder plays the program's own, where a result.xsl takes the place
 * of the built-in stylesheet.
 */
#include "workflow/Search.h"

#include "api/XmlRpcService.h"
#include "platform/Errors.h"
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quenmark {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Makes a result row in which only the release name varies, so a page shows by that name which
// answer it was made from.
test::Subtitle Named(std::string release) {
    test::Subtitle s;
    s.MovieName = "Heat";
    s.MovieYear = "1995";
    s.ISO639 = "en";
    s.SubDownloadsCnt = "1";
    s.MovieReleaseName = std::move(release);
    return s;
}

TEST(Search, EachFormSendsItsRequest) {
    test::LocalService service;
    XmlRpcService client(service.Endpoint());
    client.SetSessionToken("tok"); // the service's own token goes with each call
    // The accented letter, in UTF-8 bytes, and the ampersand must come through the XML unchanged.
    const auto title = ValidateTitle("Caf\xC3\xA9 & Co", " 02 ", "");
    ASSERT_FALSE(title.problem);

    EXPECT_TRUE(RunSearch(client, " eng,hun ", ImdbIdRequest(ValidateImdbId("0012345").id)).Ok());
    EXPECT_TRUE(RunSearch(client, "all\n", TitleRequest(title)).Ok());
    // The size is 3 * 2^30 bytes, above the 2147483647 that a signed 32-bit integer can hold, so
    // it must stay a 64-bit number all the way.
    EXPECT_TRUE(RunSearch(client, "ger", MovieFileRequest("8e245d9679d31e12", 3221225472LL)).Ok());

    const auto calls = service.Calls();
    // Must stop the test on a wrong count, because the loop below uses the index of a call to read
    // the three expected rows.
    ASSERT_EQ(calls.size(), 3u);
    // The order of the members is compared too. Blanks and the line break around the languages are
    // gone, while an empty episode and tag are still sent.
    const Members expected[] = {
        {{"sublanguageid", "eng,hun"}, {"imdbid", "12345"}},
        {{"sublanguageid", "all"},
         {"query", "Caf\xC3\xA9 & Co"},
         {"season", "02"},
         {"episode", ""},
         {"tag", ""}},
        {{"sublanguageid", "ger"},
         {"moviehash", "8e245d9679d31e12"},
         {"moviebytesize", "3221225472"}},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].method, "SearchSubtitles");
        EXPECT_EQ(calls[i].params.at(0), "tok");
        EXPECT_EQ(calls[i].members, expected[i]) << i;
    }
}

TEST(Search, RendersTheAnswerWithTheStylesheetOfTheMoment) {
    test::LocalService service;
    test::FakeConfig config;
    config.subtitles = {Named("Heat.1995.DVDRip")};
    service.Configure(config);
    XmlRpcService client(service.Endpoint());
    test::TempDir exeDir;

    // One answer is kept and rendered again and again below, so the differences between the pages
    // come from the stylesheet alone.
    const std::string answer = RunSearch(client, "eng", ImdbIdRequest(113277)).Document();
    const std::string page = RenderResultsPage(answer, exeDir.Path());
    EXPECT_NE(page.find("<h3>Results: 1</h3>"), std::string::npos);
    EXPECT_NE(page.find("Heat.1995.DVDRip -en"), std::string::npos);
    EXPECT_NE(RenderResultsText(answer).find("1. "), std::string::npos);

    exeDir.Write(
        "result.xsl",
        R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
        R"x(<xsl:output method="text"/><xsl:template match="/">mine</xsl:template></xsl:stylesheet>)x");
    // The file written a moment ago is used at once, so the stylesheet is looked up for each
    // rendering and not kept from the first one.
    EXPECT_EQ(RenderResultsPage(answer, exeDir.Path()), "mine");
    EXPECT_TRUE(MakeResultsPage(answer, exeDir.Path()).scripts);
    exeDir.Write("result.xsl", "<broken");
    try {
        RenderResultsPage(answer, exeDir.Path());
        // Reached only when nothing was thrown, which would otherwise let the test pass unnoticed.
        ADD_FAILURE() << "a broken result.xsl must raise";
    } catch (const QuenmarkError& e) {
        // The message names the file that was read.
        EXPECT_EQ(std::string(e.what()).rfind((exeDir.Path() / "result.xsl").string() + ": ", 0),
                  0u)
            << e.what();
    }
}

TEST(Search, AnAnswerWithNoRowsShowsTheEmptyPageAndAFailedCallSaysWhy) {
    test::LocalService service;
    XmlRpcService client(service.Endpoint());
    test::TempDir exeDir;
    // This form takes the result of the call itself, so it can also make a page from a call that
    // failed; the form used above takes an answer that has already arrived.
    const ResultsPage empty =
        MakeResultsPage(RunSearch(client, "eng", ImdbIdRequest(1)), exeDir.Path());
    EXPECT_NE(empty.bytes.find("<h3>Results: 0</h3>"), std::string::npos);
    EXPECT_FALSE(empty.scripts);

    XmlRpcService nowhere(test::DeadEndpoint());
    const ResultsPage failed = MakeResultsPage(
        RunSearch(nowhere, "eng", TitleRequest(ValidateTitle("Heat", "", ""))), exeDir.Path());
    // A failed call must not show a count, or it would look like a search that found nothing.
    EXPECT_EQ(failed.bytes.find("Results:"), std::string::npos);
    EXPECT_NE(failed.bytes.find("No answer from 127.0.0.1:"), std::string::npos);
    EXPECT_NE(failed.bytes.find(": connection refused.</p>"), std::string::npos);
    EXPECT_FALSE(failed.scripts);
}

// A search started while another waits for the service (the window keeps
// dispatching events then) must not swap the waiting search's answer.
TEST(Search, ANestedSearchLeavesTheWaitingOneItsOwnAnswer) {
    test::LocalService service;
    XmlRpcService client(service.Endpoint());
    const auto answer = [](const char* release) {
        return test::HttpResponse(200, "OK", test::Gzip(test::MakeSearchAnswer({Named(release)})));
    };
    // Scripted answers go out in the order the calls arrive, so the outer search gets this one.
    // Its 400 ms give the hook time to run a complete inner search.
    test::ScriptedAnswer slow;
    slow.pieces.push_back({answer("outer"), std::chrono::milliseconds(400)});
    service.Script(slow);
    service.Script(answer("inner"));

    test::TempDir exeDir;
    std::optional<std::string> innerPage;
    std::string outerPage;
    {
        // The hook runs while a call waits for the service, and it is removed at the end of this
        // block, before the pages are checked.
        const test::ScopedHook hook([&] {
            if (innerPage)
                return;
            // Set before the search starts, because the inner call waits as well and runs this
            // hook again; the value then makes that run return at once instead of nesting without
            // end.
            innerPage = "";
            innerPage =
                MakeResultsPage(RunSearch(client, "eng", ImdbIdRequest(2)), exeDir.Path()).bytes;
        });
        outerPage =
            MakeResultsPage(RunSearch(client, "eng", ImdbIdRequest(1)), exeDir.Path()).bytes;
    }

    ASSERT_TRUE(innerPage);
    EXPECT_NE(innerPage->find("inner -en"), std::string::npos);
    EXPECT_NE(outerPage.find("outer -en"), std::string::npos);
    // Together with the check above, this shows that the outer page was made from the outer answer
    // alone.
    EXPECT_EQ(outerPage.find("inner"), std::string::npos);
}

} // namespace
} // namespace quenmark
