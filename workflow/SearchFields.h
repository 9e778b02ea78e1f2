#pragma once

#include <cstddef>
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
// remembered path; for the title type the field's own file-name part
// without extension when the field holds a path, else (a blank field) the
// remembered file's name without extension, else unchanged; for the IMDb
// id type ImdbFieldText; any other type unchanged.
std::string RewriteSearchField(SearchType searchType, std::string_view field,
                               std::string_view rememberedFile);

} // namespace quenmark
