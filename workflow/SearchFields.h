#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// What the search handlers decide about their fields, as plain functions.
namespace quenmark {

// The search type: the index of the search-type box.
enum SearchType : int { kSearchMovieFile = 0, kSearchMovieTitle = 1, kSearchImdbId = 2 };

// The file-name part of a path: after the last '/' (on Windows after the
// last '\\', ':' or '/'); the whole text when there is none.
std::string FileNamePart(std::string_view path);

// Cut before the last '.'; unchanged when there is none.
std::string WithoutExtension(std::string_view fileName);

// The search field rewritten for the IMDb id type: its trimmed text as an
// integer in decimal, or "" when that fails or gives 0.
std::string ImdbFieldText(std::string_view field);

// Does a language text of this length (untrimmed) start a search: 3, 7,
// 11, 15, ... (k three-letter codes joined by commas).
bool LanguageTextStartsSearch(std::size_t length);

// What the search field becomes when the search type or the language
// changes, given the remembered movie file ("" when none was taken up):
// unchanged while no file is remembered; for the movie-file type the
// remembered path; for the title type the remembered file's name without
// extension when the field still holds that path or is blank, else
// unchanged (a typed "Face/Off" is a title, not a path); for the IMDb id
// type ImdbFieldText; any other type unchanged.
std::string RewriteSearchField(SearchType searchType, std::string_view field,
                               std::string_view rememberedFile);

// The title searched when a movie file is missing: its name without folder
// and extension ("/movies/Charade.1963.mp4" gives "Charade.1963"); a path
// that ends in a separator names its last folder. A text without a folder
// loses only a movie-file extension ("Dr. Strangelove" stays whole). When
// nothing is left, the text itself.
std::string FallbackTitle(std::string_view path);

// A file name as the user should see it: a relative name made absolute
// against `base` (the working folder), "." steps dropped; ".." steps stay
// where a symbolic link could make dropping them name another file.
// Absolute and empty names stay as they are.
std::string FullPath(std::string_view name, const std::filesystem::path& base);

// Whether a language event runs the change handler. The user's own edits
// do (each one changes the text); a pick or the box's own "activated" on
// leaving it only when the text differs from the one last handled, so
// leaving the box never repeats the search.
enum class LanguageEvent { Edited, Picked };
bool LanguageEventRunsChange(LanguageEvent event, std::string_view lastHandled,
                             std::string_view text);

// The buttons for the searches now running (nested searches count each):
// Search is disabled while a title or IMDb id search runs, Open File while a
// movie-file search runs. The animation counts all work, searches or not
// (the window's BusyAnimation).
struct SearchBusy {
    bool searchEnabled = true;
    bool openFileEnabled = true;
    bool operator==(const SearchBusy&) const = default;
};
SearchBusy BusyStateFor(int titleSearchesRunning, int fileSearchesRunning);

// Numbers searches as they start. A search nested in another one's wait
// starts later and ends first; only the latest search's answer may show, so
// an older answer arriving afterwards never replaces a newer page.
class SearchGenerations {
public:
    unsigned long long Start() { return ++latest_; }
    bool IsLatest(unsigned long long search) const { return search == latest_; }

private:
    unsigned long long latest_ = 0;
};

} // namespace quenmark
