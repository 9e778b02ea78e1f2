#pragma once

#include "workflow/Search.h"
#include "workflow/SearchFields.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the Search button and the language box decide, as plain steps: the
// window reads its widgets, calls these and shows the outcome.
namespace quenmark {

class SubtitleService;

// The search form as the window reads it when Search is pressed.
struct SearchForm {
    SearchType type = kSearchMovieFile; // the search-type box
    std::string field;                  // the search field, as typed (UTF-8)
    std::string languages;              // the language box's text
    std::string season;                 // as typed; read for a title search only
    std::string episode;
};

// What pressing Search comes to. The checks run in this order, and the
// first that fails decides: a field that is blank once trimmed does nothing;
// a language text the service cannot send is a "Format problem"; then the
// type's own check: an IMDb id must pass the integer conversion, a title's
// season and then episode too (each only when given). The IMDb id and title
// types send the trimmed field; the movie-file type hands the field, as
// typed, to the search by file (DecideFileSearch).
struct SearchStep {
    enum class Action { Nothing, Warn, Search, SearchFile };
    Action action = Action::Nothing;
    std::optional<InputProblem> problem; // Warn
    SearchRequest request;               // Search
    std::string file;                    // SearchFile
};
SearchStep DecideSearch(const SubtitleService& service, const SearchForm& form);

// The search by file. A file that is there is hashed into its request. A
// missing one (or a folder) is a "File open problem" whose message names
// `shownField` (the search field as the user sees it), and is searched as a
// title instead: FallbackTitle of the name, through the title type's own
// checks. Raises what the hashing raises for a file that cannot be read.
struct FileSearchStep {
    std::optional<InputProblem> problem;  // the file is missing: warn, then
    std::string fallbackTitle;            // search this as a title
    std::optional<SearchRequest> request; // the file is there: send this
};
FileSearchStep DecideFileSearch(const std::string& fileName, std::string_view shownField);

// Typing a character into the language box completes the text to the first
// item that begins with the text before the selection (or the cursor) plus
// the typed text, letter case ignored (ASCII and Latin-1 letters), but only
// when the selection or cursor is at the end; nullopt when no item fits or
// the typing is elsewhere. Positions count UTF-16 units, as the box does.
struct LanguageCompletion {
    std::size_t item = 0;        // the item the text becomes
    std::size_t typedLength = 0; // what the user typed of it; the rest is selected
    bool changed = false;        // the text differs: the change handler runs
};
std::optional<LanguageCompletion> CompleteLanguageText(const std::vector<std::u16string>& items,
                                                       std::u16string_view text,
                                                       std::size_t selectionStart,
                                                       std::size_t selectionEnd,
                                                       std::u16string_view typed);

} // namespace quenmark
