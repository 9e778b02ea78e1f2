/*
 * Pins down the text rules behind a search form: cutting names out of paths, rewriting the field
 * when the search type changes, checking ids, seasons and episodes, and deciding which language
 * events and which search results count. No service is called and no file is opened; the functions
 * take values and give values, so tables of inputs and results cover them. Some rules are tied
 * together here: a path is cut to its name before the extension goes, and ImdbFieldText must
 * accept the same copied ids as ValidateImdbId.
 */
#include "workflow/SearchFields.h"
#include "workflow/Search.h"

#include <gtest/gtest.h>

#include <string>

namespace quenmark {
namespace {

TEST(SearchFields, FileNamePartAndExtension) {
    // The extension starts at the last dot of the name, so the dot in the folder of /a.b/noext
    // does not count, while .hidden is nothing but an extension and leaves an empty text.
    const struct {
        const char* path;
        const char* part;
        const char* bare;
    } cases[] = {
        {"/movies/Some.Movie.2010.avi", "Some.Movie.2010.avi", "Some.Movie.2010"},
        {"plain", "plain", "plain"},
        {"dir/", "", ""},
        {"/a.b/noext", "noext", "noext"},
        {"/x/.hidden", ".hidden", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNamePart(c.path), c.part) << c.path;
        EXPECT_EQ(WithoutExtension(FileNamePart(c.path)), c.bare) << c.path;
    }
}

TEST(SearchFields, ImdbFieldText) {
    // A readable id comes back as a plain decimal number: 0042 gives 42 and the hexadecimal $1F
    // gives 16 + 15 = 31. Zero and unreadable text give an empty field, and so does 2147483648,
    // one more than a signed 32-bit integer can hold.
    const struct {
        const char* field;
        const char* text;
    } cases[] = {{"0042", "42"},      {" 0042 ", "42"}, {"0", ""},     {"", ""},
                 {"/m/Heat.avi", ""}, {"-5", "-5"},     {"$1F", "31"}, {"tt0113277", "113277"},
                 {"2147483648", ""},  {"tt", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ImdbFieldText(c.field), c.text) << c.field;
}

TEST(SearchFields, LanguageTextLengthsThatStartASearch) {
    std::string starting;
    // Three-letter codes joined by commas take 4n - 1 characters: eng has 3, eng,hun has 7 and
    // five codes have 19. At the lengths between, a code is still half typed, and an empty text
    // starts nothing.
    for (std::size_t length = 0; length <= 20; ++length)
        if (LanguageTextStartsSearch(length))
            starting += std::to_string(length) + " ";
    EXPECT_EQ(starting, "3 7 11 15 19 ");
}

TEST(SearchFields, RewriteBySearchType) {
    const std::string file = "/Movies/Some.Movie.2010.avi";
    // With no remembered path the field comes back as it is, so even 0042 keeps its zeros. With
    // one, a blank field or the exact path turns into the title, and the IMDb type reduces the
    // field to its number or to nothing. The row with a leading blank shows that the path is
    // compared untrimmed.
    const struct {
        SearchType type;
        const char* field;
        std::string remembered;
        const char* result;
    } cases[] = {
        {kSearchMovieFile, "typed", "", "typed"},
        {kSearchMovieTitle, "/x/y.avi", "", "/x/y.avi"},
        {kSearchImdbId, "0042", "", "0042"},
        {kSearchMovieFile, "typed", file, "/Movies/Some.Movie.2010.avi"},
        {kSearchMovieTitle, "/Movies/Some.Movie.2010.avi", file, "Some.Movie.2010"},
        // Only the remembered path is rewritten: a typed slash is part of a title.
        {kSearchMovieTitle, "/other/Film.mkv", file, "/other/Film.mkv"},
        {kSearchMovieTitle, "Face/Off", file, "Face/Off"},
        {kSearchMovieTitle, " /Movies/Some.Movie.2010.avi", file, " /Movies/Some.Movie.2010.avi"},
        {kSearchMovieTitle, "", file, "Some.Movie.2010"},
        {kSearchMovieTitle, "  ", file, "Some.Movie.2010"},
        {kSearchMovieTitle, "Heat", file, "Heat"},
        {kSearchImdbId, "0042", file, "42"},
        {kSearchImdbId, "/Movies/Some.Movie.2010.avi", file, ""},
        {kSearchImdbId, "0", file, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RewriteSearchField(c.type, c.field, c.remembered), c.result)
            << c.type << " '" << c.field << "' '" << c.remembered << "'";
}

TEST(SearchFields, FallbackTitle) {
    // A last dot does not always start an extension: Some.Folder loses its ending, but the year in
    // Charade.1963 and the name after "Dr." stay. A trailing slash is passed over to reach the
    // folder's name. Where nothing would be left, as for /x/.hidden or a lone slash, the whole
    // input comes back.
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/movies/missing/Charade.1963.mp4", "Charade.1963"},
        {"Charade.1963.MP4", "Charade.1963"},
        {"/movies/missing/", "missing"},
        {"/movies/Some.Folder", "Some"},
        {"Dr. Strangelove", "Dr. Strangelove"},
        {"Charade.1963", "Charade.1963"},
        {"/x/.hidden", "/x/.hidden"},
        {"/", "/"},
        {"Face/Off", "Off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FallbackTitle(c.path), c.title) << c.path;
}

TEST(SearchFields, FullPath) {
    const std::filesystem::path base = "/home/u/films";
    // A single dot is dropped but .. stays, since removing it together with the folder before it
    // can lead to another file when that folder is a symbolic link. An empty name stays empty and
    // does not become the base folder.
    const struct {
        const char* name;
        const char* full;
    } cases[] = {
        {"Heat.avi", "/home/u/films/Heat.avi"},
        {"./Heat.avi", "/home/u/films/Heat.avi"},
        {"sub/./Heat.avi", "/home/u/films/sub/Heat.avi"},
        {"../Heat.avi", "/home/u/films/../Heat.avi"},
        {"/abs/Heat.avi", "/abs/Heat.avi"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FullPath(c.name, base), c.full) << c.name;
}

TEST(SearchFields, LanguageEvents) {
    // An edit runs the change even when the text equals the one last handled, as in the first row.
    // A pick runs it only when the two differ, so closing the box after typing does not start the
    // same search twice.
    const struct {
        LanguageEvent event;
        const char* lastHandled;
        const char* text;
        bool runs;
    } cases[] = {
        {LanguageEvent::Edited, "ger", "ger", true},  {LanguageEvent::Edited, "ge", "ger", true},
        {LanguageEvent::Picked, "ger", "ger", false}, // leaving the box after typing
        {LanguageEvent::Picked, "hun", "ger", true},  // a different item picked
        {LanguageEvent::Picked, "", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageEventRunsChange(c.event, c.lastHandled, c.text), c.runs)
            << c.lastHandled << " -> " << c.text;
}

TEST(SearchFields, BusyStateCountsNestedSearches) {
    // The first flag follows the title count and the second the file count; true means that none
    // of that kind is running. Counts are needed because searches nest: when one of 2 title
    // searches ends, 1 is left and the flag must stay false.
    const struct {
        int title;
        int file;
        SearchBusy busy;
    } cases[] = {
        {0, 0, {true, true}},   {1, 0, {false, true}}, {0, 1, {true, false}},
        {1, 1, {false, false}}, {2, 0, {false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BusyStateFor(c.title, c.file), c.busy) << c.title << "/" << c.file;
}

TEST(SearchFields, OnlyTheLatestSearchShows) {
    SearchGenerations searches;
    const auto outer = searches.Start();
    EXPECT_TRUE(searches.IsLatest(outer));
    // Starting a search is enough to make the earlier one outdated; the outer search needs no call
    // of its own to learn that its result is no longer wanted.
    const auto inner = searches.Start(); // nested in the outer wait
    EXPECT_TRUE(searches.IsLatest(inner));
    EXPECT_FALSE(searches.IsLatest(outer)); // ends after the inner one
    const auto next = searches.Start();
    // The inner search stayed the latest until this new one began.
    EXPECT_FALSE(searches.IsLatest(inner));
    EXPECT_TRUE(searches.IsLatest(next));
}

TEST(SearchInput, ImdbId) {
    EXPECT_EQ(ValidateImdbId("0012345").id, 12345);
    EXPECT_FALSE(ValidateImdbId("0012345").problem);
    // A leading $ marks a hexadecimal number: FF is 15 * 16 + 15 = 255.
    EXPECT_EQ(ValidateImdbId("$FF").id, 255);
    // As users copy it: the tt form of every IMDb address, and the address.
    for (const char* copied :
         {"tt0063350", "TT0063350", "https://www.imdb.com/title/tt0063350/",
          "https://www.imdb.com/title/tt0063350/?ref_=fn_al_tt_1",
          "http://imdb.com/title/tt0063350", "https://m.imdb.com/title/tt0063350/reviews#main",
          "HTTPS://WWW.IMDB.COM/title/tt63350"}) {
        EXPECT_EQ(ValidateImdbId(copied).id, 63350) << copied;
        EXPECT_FALSE(ValidateImdbId(copied).problem) << copied;
        // The field's text and the check must agree, or a copied id that is valid would vanish
        // from the field when the search type changes.
        EXPECT_EQ(ImdbFieldText(copied), "63350") << copied;
    }
    // The digits must run to the end of the id, so 12abc, tt12x and an address ending in 0063350x
    // fail. An address also needs its scheme, an imdb.com host and the title path, and
    // tt99999999999 is too large for the id.
    for (const char* bad :
         {"12abc", "1.5", "2147483648", "tt", "tt12x", "tt 123", "ttt123", "tt99999999999",
          "https://www.imdb.com/name/nm0000001/", "https://example.com/title/tt0063350/",
          "https://www.imdb.com.evil/title/tt1/", "www.imdb.com/title/tt0063350/",
          "https://www.imdb.com/title/tt0063350x"}) {
        const auto input = ValidateImdbId(bad);
        ASSERT_TRUE(input.problem) << bad;
        // The message quotes the text as it was passed in, address and all.
        EXPECT_EQ(input.problem->message,
                  "\"" + std::string(bad) + "\" is not a valid IMDB id number.");
        EXPECT_EQ(input.problem->caption, "Format problem");
    }
}

TEST(SearchInput, TitleSeasonAndEpisode) {
    const struct {
        const char* season;
        const char* episode;
        // Null in the rows that expect a warning, where the numbers to send are not compared.
        const char* sentSeason;
        const char* sentEpisode;
        const char* quoted; // the text the warning quotes, or null
    } cases[] = {
        {"2", "", "2", "", nullptr},         {" 02 ", "\t7", "02", "7", nullptr},
        {"", "", "", "", nullptr},           {"S02", "x", nullptr, nullptr, "S02"},
        {"2", " x ", nullptr, nullptr, "x"}, {"", "1.5", nullptr, nullptr, "1.5"},
    };
    // Blanks around a number go but its zeros stay, so " 02 " is sent as 02. With S02 and x both
    // wrong the warning quotes the season, which shows that it is checked first.
    for (const auto& c : cases) {
        const TitleInput input = ValidateTitle("Heat", c.season, c.episode);
        EXPECT_EQ(input.query, "Heat");
        // This branch also keeps the null pointer away from std::string, which must not be built
        // from one.
        if (c.quoted == nullptr) {
            EXPECT_FALSE(input.problem) << c.season << "/" << c.episode;
            EXPECT_EQ(input.season, c.sentSeason);
            EXPECT_EQ(input.episode, c.sentEpisode);
        } else {
            ASSERT_TRUE(input.problem) << c.season << "/" << c.episode;
            EXPECT_EQ(input.problem->message,
                      "\"" + std::string(c.quoted) + "\" is not a valid Season/Episode number.");
            EXPECT_EQ(input.problem->caption, "Format problem");
        }
    }
}

TEST(SearchInput, MissingFileMessage) {
    // The leading blank stays in the message, so the user sees the name exactly as it was tried.
    EXPECT_EQ(MissingFileMessage(" /no/such.avi"),
              "\" /no/such.avi\" is not a valid filename. Trying to search Title instead");
    EXPECT_EQ(kFileOpenProblemCaption, "File open problem");
}

} // namespace
} // namespace quenmark
