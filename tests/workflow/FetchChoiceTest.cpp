/*
 * Checks how ChooseSubtitles picks one subtitle per wanted language, by running it against a local
 * service that offers made-up subtitles. One table covers successful searches, the other a search
 * that fails or is refused. Each case gets a new service, configured before the call, so the calls
 * it records belong to that case alone. The choices are flattened to short strings for comparison,
 * and the recorded calls then show how many searches were sent and what they asked for.
 */
#include "workflow/FetchChoice.h"

#include "api/XmlRpcService.h"
#include "tests/service/LocalService.h"

#include <gtest/gtest.h>

#include <map>

namespace quenmark {
namespace {

using test::LocalService;
using Members = std::vector<std::pair<std::string, std::string>>;

// A subtitle of the answer: its file id, language, how it matched and the
// members that rank it.
test::Subtitle Sub(std::string file, std::string iso, std::string matched, Members more = {}) {
    // Maps the two-letter code to the three-letter one that the searches use. `at` throws for a
    // code not listed, so a case in another language needs an entry here first.
    static const std::map<std::string, std::string> kTyped = {
        {"en", "eng"}, {"hu", "hun"}, {"de", "ger"}};
    test::Subtitle s;
    s.MovieName = "Charade";
    s.ISO639 = iso;
    // The low default count that the cases outbid with 50 or 900.
    s.SubDownloadsCnt = "10";
    s.Others = {{"IDSubtitleFile", file},
                {"IDSubtitle", "s" + file},
                {"MatchedBy", std::move(matched)},
                {"SubLanguageID", kTyped.at(iso)},
                {"SubHearingImpaired", "0"}};
    // Appended after the defaults, so a member such as SubHearingImpaired can occur twice. The
    // cases rely on the later value being the one that counts.
    for (auto& member : more)
        s.Others.push_back(std::move(member));
    return s;
}

// Three-letter code first, as sent in the search, then the two-letter code by which results are
// compared.
const WantedLanguage kEn{"eng", "en"}, kHu{"hun", "hu"}, kDe{"ger", "de"};

// The rows set the criteria against each other: in the first, file 2 wins by its hash with 10
// downloads against 900. In the third, file 1 has the most downloads but isn't for the hearing
// impaired, so the choice falls between 2 and 3, and 50 beats 10.
TEST(FetchChoice, HashFirstThenTitleThenHearingThenDownloads) {
    const struct {
        const char* what;
        std::vector<test::Subtitle> subtitles;
        std::vector<WantedLanguage> wanted;
        bool hearingImpaired;
        std::vector<std::string> chosen; // "iso:file" plus "*" when found by name
        std::vector<std::string> none;   // iso
        // 1 when the hash search settles every language, 2 when a search by name has to follow. In
        // the second row English is found by hash, Hungarian and German go to the second search,
        // and only Hungarian turns up there.
        std::size_t searches;
    } cases[] = {
        {"a hash match wins over more downloads",
         {Sub("1", "en", "fulltext", {{"SubDownloadsCnt", "900"}}), Sub("2", "en", "moviehash")},
         {kEn},
         false,
         {"en:2"},
         {},
         1},
        {"no hash match: the search by name, and only for those languages",
         {Sub("1", "en", "moviehash"), Sub("2", "hu", "fulltext")},
         {kEn, kHu, kDe},
         false,
         {"en:1", "hu:2*"},
         {"de"},
         2},
        {"hearing-impaired as asked, then the most downloaded",
         {Sub("1", "en", "moviehash", {{"SubDownloadsCnt", "900"}}),
          Sub("2", "en", "moviehash", {{"SubHearingImpaired", "1"}}),
          Sub("3", "en", "moviehash", {{"SubHearingImpaired", "1"}, {"SubDownloadsCnt", "50"}})},
         {kEn},
         true,
         {"en:3"},
         {},
         1},
        {"the second file of a set is no subtitle for a whole movie",
         {Sub("1", "en", "moviehash",
              {{"SubSumCD", "2"}, {"SubActualCD", "2"}, {"SubDownloadsCnt", "900"}}),
          Sub("2", "en", "moviehash")},
         {kEn},
         false,
         {"en:2"},
         {},
         1},
    };
    for (const auto& c : cases) {
        LocalService service;
        test::FakeConfig config;
        config.subtitles = c.subtitles;
        service.Configure(config);
        XmlRpcService xmlrpc(service.Endpoint());
        const SubtitleChoices choices =
            ChooseSubtitles(xmlrpc, {"/films/Charade.1963.avi", "8e245d9679d31e12", 1000}, c.wanted,
                            c.hearingImpaired);
        EXPECT_FALSE(choices.failure) << c.what;
        EXPECT_EQ(choices.problem, "") << c.what;
        std::vector<std::string> chosen, none;
        // File 2 found by name for Hungarian becomes "hu:2*", so language, file and the way it was
        // found are compared in one step, order included.
        for (const auto& choice : choices.chosen)
            chosen.push_back(choice.language.iso + ":" + choice.row.request.IDSubtitleFile +
                             (choice.byTitle ? "*" : ""));
        for (const auto& missing : choices.none) {
            none.push_back(missing.language.iso);
            EXPECT_EQ(missing.why, NoChoiceReason::NotFound) << c.what;
        }
        EXPECT_EQ(chosen, c.chosen) << c.what;
        EXPECT_EQ(none, c.none) << c.what;
        const auto calls = service.Calls();
        // Must stop the test on a mismatch, since `calls` is indexed right after.
        ASSERT_EQ(calls.size(), c.searches) << c.what;
        EXPECT_EQ(calls[0].Member("moviehash"), "8e245d9679d31e12") << c.what;
        if (c.searches == 2) {
            // The name without its extension, in the languages still missing.
            EXPECT_EQ(calls[1].Member("query"), "Charade.1963") << c.what;
            EXPECT_EQ(calls[1].Member("sublanguageid"), "hun,ger") << c.what;
        }
    }
}

// The two cases differ in where the reason appears: a call that fails sets `failure` and leaves
// `problem` empty, while a refusal is an answer with a bad status and fills `problem` instead.
TEST(FetchChoice, AFailedOrRefusedSearchSaysWhyThereIsNone) {
    const struct {
        const char* what;
        test::FakeConfig config;
        bool failure;
        std::string problem;
        NoChoiceReason why;
    } cases[] = {
        {"no answer", {}, true, "", NoChoiceReason::SearchFailed},
        {"refused",
         {},
         false,
         "the service refused the search: 401 Unauthorized",
         NoChoiceReason::SearchRefused},
    };
    // Copied, not referenced, because the table is const and the loop completes each config below.
    for (auto c : cases) {
        LocalService service;
        if (c.failure)
            c.config.fail["SearchSubtitles"] = test::FailMode::Close;
        else
            c.config.searchStatus = "401 Unauthorized";
        service.Configure(c.config);
        XmlRpcService xmlrpc(service.Endpoint());
        const SubtitleChoices choices = ChooseSubtitles(
            xmlrpc, {"/films/Charade.avi", "8e245d9679d31e12", 1000}, {kEn, kHu}, false);
        EXPECT_EQ(choices.failure.has_value(), c.failure) << c.what;
        EXPECT_EQ(choices.problem, c.problem) << c.what;
        EXPECT_TRUE(choices.chosen.empty()) << c.what;
        // Both wanted languages must be reported as missing, each with the reason, not just the
        // first.
        ASSERT_EQ(choices.none.size(), 2u) << c.what;
        for (const auto& missing : choices.none)
            EXPECT_EQ(missing.why, c.why) << c.what;
        // Nothing was chosen by the hash: no search by name either.
        if (!c.failure) {
            // With no language found, a search by name would be the usual next step; a refusal has
            // to end the attempt after the first call.
            EXPECT_EQ(service.Calls().size(), 1u) << c.what;
        }
    }
}

} // namespace
} // namespace quenmark
