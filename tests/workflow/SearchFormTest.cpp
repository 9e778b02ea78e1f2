/*
 * Checks the decisions a search form takes before a request leaves: do nothing, warn, search, or
 * go on to a movie file. They come back as plain step values holding a problem, a request or a
 * file, so the tests compare fields and need no window. DecideSearch hands a movie file on without
 * judging it; DecideFileSearch then looks at the disk and gives either a request with hash and
 * size or a warning with a title to search instead. The last test covers how typed letters are
 * completed in the language box.
 */
#include "workflow/SearchForm.h"

#include "rest/RestService.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmark {
namespace {

using Action = SearchStep::Action;

TEST(SearchForm, TheChecksRunInTheirOrderAndBuildTheRequest) {
    // The language check needs a service that knows its codes; nothing is sent.
    RestServiceOptions options;
    options.endpoint = "http://127.0.0.1:9/api/v1";
    options.apiKey = "quenmark-test-key";
    options.userAgent = "Quenmark v1.0";
    const RestService service(options);
    // Several rows break two rules at once so that the outcome shows which check came first: the
    // blank field comes with the unknown code xx9, and the season s1 with the equally wrong
    // episode e2.
    const struct {
        const char* what;
        // The values are the search type, the field's text, the languages, the season and the
        // episode, in that order.
        SearchForm form;
        Action action;
        std::string message; // Warn: the box's text
        SearchRequest request;
        std::string file; // SearchFile
    } cases[] = {
        {"a blank field does nothing, before the language check",
         {kSearchImdbId, "  \t", "xx9", "", ""},
         Action::Nothing,
         {},
         {},
         {}},
        {"the language text comes before the IMDb id",
         {kSearchImdbId, "tt1", "eng,xx9", "", ""},
         Action::Warn,
         "\"xx9\" is not a language code the service knows.",
         {},
         {}},
        {"an IMDb id that is no number",
         {kSearchImdbId, " tt0113277x ", "eng", "x", ""},
         Action::Warn,
         "\"tt0113277x\" is not a valid IMDB id number.",
         {},
         {}},
        {"an IMDb id with leading zeros; season and episode are not read",
         {kSearchImdbId, " 0012345 ", "eng", "x", "y"},
         Action::Search,
         {},
         ImdbIdRequest(12345),
         {}},
        {"the season is checked before the episode",
         {kSearchMovieTitle, "Heat", "eng", " s1 ", "e2"},
         Action::Warn,
         "\"s1\" is not a valid Season/Episode number.",
         {},
         {}},
        {"then the episode",
         {kSearchMovieTitle, "Heat", "eng", "", "e2"},
         Action::Warn,
         "\"e2\" is not a valid Season/Episode number.",
         {},
         {}},
        {"a title goes out trimmed, its numbers as typed but trimmed",
         {kSearchMovieTitle, "  Heat ", "all", " 02 ", ""},
         Action::Search,
         {},
         TitleRequest({"Heat", "02", "", std::nullopt}),
         {}},
        {"a movie file is handed on as typed",
         {kSearchMovieFile, " /films/Heat.avi ", "eng", "x", ""},
         Action::SearchFile,
         {},
         {},
         " /films/Heat.avi "},
    };
    for (const auto& c : cases) {
        const SearchStep step = DecideSearch(service, c.form);
        EXPECT_EQ(step.action, c.action) << c.what;
        if (c.action == Action::Warn) {
            // Stops the test here if there is no problem, because the next lines read through the
            // optional.
            ASSERT_TRUE(step.problem) << c.what;
            EXPECT_EQ(step.problem->message, c.message) << c.what;
            EXPECT_EQ(step.problem->caption, "Format problem") << c.what;
        } else {
            EXPECT_FALSE(step.problem) << c.what;
        }
        if (c.action == Action::Search) {
            // The id and the title fields are compared for both kinds of request, so an id search
            // that picked up the season "x" from its form would show here.
            EXPECT_EQ(step.request.type, c.request.type) << c.what;
            EXPECT_EQ(step.request.imdbId, c.request.imdbId) << c.what;
            EXPECT_EQ(step.request.title.query, c.request.title.query) << c.what;
            EXPECT_EQ(step.request.title.season, c.request.title.season) << c.what;
            EXPECT_EQ(step.request.title.episode, c.request.title.episode) << c.what;
        }
        // Checked in every row: the file stays empty unless the step is SearchFile, and there it
        // keeps its outer blanks, since a file name may contain them.
        EXPECT_EQ(step.file, c.file) << c.what;
    }
}

TEST(SearchForm, AMissingFileWarnsAndFallsBackToItsTitle) {
    const test::TempDir dir;
    // A folder with a movie's name exists on disk but cannot be read as a movie, so it must get
    // the same warning as a missing file.
    const auto folder = dir.Path() / "Charade.1963.mkv";
    std::filesystem::create_directory(folder);
    const struct {
        std::string file;
        // The text for the warning is separate from the path that is tried: the first row looks
        // for the full path but names only Charade.1963.mp4.
        std::string shown;
        std::string title;
    } cases[] = {
        {(dir.Path() / "Charade.1963.mp4").string(), "Charade.1963.mp4", "Charade.1963"},
        {folder.string(), folder.string(), "Charade.1963"},
        {"Dr. Strangelove", "Dr. Strangelove", "Dr. Strangelove"},
    };
    for (const auto& c : cases) {
        const FileSearchStep step = DecideFileSearch(c.file, c.shown);
        ASSERT_TRUE(step.problem) << c.file;
        EXPECT_EQ(step.problem->message,
                  "\"" + c.shown + "\" is not a valid filename. Trying to search Title instead");
        EXPECT_EQ(step.problem->caption, "File open problem");
        EXPECT_EQ(step.fallbackTitle, c.title);
        // A step carries a problem or a request, not both.
        EXPECT_FALSE(step.request);
    }

    // A file that is there: its hash and size, nothing to warn about.
    const auto movie = dir.Write("Heat.avi", std::string(150000, 'q'));
    const FileSearchStep found = DecideFileSearch(movie.string(), movie.string());
    EXPECT_FALSE(found.problem);
    ASSERT_TRUE(found.request);
    EXPECT_EQ(found.request->type, kSearchMovieFile);
    EXPECT_EQ(found.request->movieByteSize, 150000);
    // Sixteen characters are a 64-bit number in hexadecimal. Only the length is checked, not the
    // value.
    EXPECT_EQ(found.request->movieHash.size(), 16u);
}

TEST(SearchForm, TypingInTheLanguageBoxCompletesAtTheEndOnly) {
    // The order matters: both hun and hun,eng begin with "hu", and the earlier item wins.
    const std::vector<std::u16string> items = {u"hun", u"eng", u"ger", u"hun,eng", u"\u00C9sp"};
    const struct {
        const char* what;
        std::u16string text;
        // The bounds of the selection, equal when there is just a caret. The typed text replaces
        // what lies between them: "hun" with 1 to 3 selected and "u" typed becomes "hu".
        std::size_t start, end;
        std::u16string typed;
        // Holds the item's index, the length of the text up to the end of the typing, and whether
        // the box's text changes. For "hun," plus "e" that is item 3, length 5 and true: the whole
        // text is matched, not just the last code.
        std::optional<LanguageCompletion> expected;
    } cases[] = {
        {"the first item that begins so", u"h", 1, 1, u"u", LanguageCompletion{0, 2, true}},
        {"letter case ignored", u"", 0, 0, u"E", LanguageCompletion{1, 1, true}},
        {"over the completed part: the same text, no change", u"hun", 1, 3, u"u",
         LanguageCompletion{0, 2, false}},
        {"a list", u"hun,", 4, 4, u"e", LanguageCompletion{3, 5, true}},
        {"Latin-1 letters fold too", u"", 0, 0, u"\u00E9", LanguageCompletion{4, 1, true}},
        {"typing inside the text", u"hun", 1, 1, u"u", std::nullopt},
        {"no item begins so", u"hu", 2, 2, u"x", std::nullopt},
        {"nothing typed", u"h", 1, 1, u"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = CompleteLanguageText(items, c.text, c.start, c.end, c.typed);
        // Once this holds, a missing result means that none was expected, so the lines after the
        // continue can read both optionals.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (!got)
            continue;
        EXPECT_EQ(got->item, c.expected->item) << c.what;
        EXPECT_EQ(got->typedLength, c.expected->typedLength) << c.what;
        EXPECT_EQ(got->changed, c.expected->changed) << c.what;
    }
}

} // namespace
} // namespace quenmark
