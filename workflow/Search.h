#pragma once

#include "service/CallFailure.h"
#include "service/SubtitleService.h"
#include "workflow/SearchFields.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

// The language list when config.ini names none (comma text).
inline constexpr std::string_view kDefaultLanguagesText = "hun,eng,ger,\"hun,eng\",all";

// Caption of the warning box for bad input, and of the one for a missing file.
inline constexpr std::string_view kFormatProblemCaption = "Format problem";
inline constexpr std::string_view kFileOpenProblemCaption = "File open problem";

// A warning for the user: nothing was sent.
struct InputProblem {
    std::string message;
    std::string caption;
};

// "\"" + text + "\" is not a valid IMDB id number."
std::string InvalidImdbIdMessage(std::string_view text);
// "\"" + text + "\" is not a valid Season/Episode number."
std::string InvalidSeasonEpisodeMessage(std::string_view text);
// "\"" + field + "\" is not a valid filename. Trying to search Title instead"
std::string MissingFileMessage(std::string_view field);

// The digits of an IMDb id as users copy it: "tt0063350", or an IMDb title
// address ("https://www.imdb.com/title/tt0063350/..."); nullopt for
// anything else.
std::optional<std::string_view> CopiedImdbDigits(std::string_view text);

// An IMDb id search: `trimmedField` is the trimmed search field (not empty).
// Yields the id, or the "Format problem" warning when it fails the integer
// conversion (12abc, tt12x); 0012345 gives 12345, and a copied id or
// address (CopiedImdbDigits) its number.
struct ImdbIdInput {
    std::int32_t id = 0;
    std::optional<InputProblem> problem;
};
ImdbIdInput ValidateImdbId(std::string_view trimmedField);

// A title search. Season and episode go out as their trimmed texts (02
// stays 02), but each one that is not empty must pass the integer
// conversion; the first that fails (season first) gives the warning.
struct TitleInput {
    std::string query;   // the trimmed search field (UTF-8)
    std::string season;  // trimmed, possibly empty
    std::string episode; // trimmed, possibly empty
    std::optional<InputProblem> problem;
};
TitleInput ValidateTitle(std::string_view trimmedField, std::string_view seasonText,
                         std::string_view episodeText);

// What a search sends, decided before anything goes out.
struct SearchRequest {
    SearchType type = kSearchMovieTitle;
    std::int32_t imdbId = 0;
    TitleQuery title;
    std::string movieHash;
    std::int64_t movieByteSize = 0;
};

SearchRequest ImdbIdRequest(std::int32_t imdbId);
SearchRequest TitleRequest(const TitleInput& input);
SearchRequest MovieFileRequest(std::string movieHash, std::int64_t movieByteSize);

// The language text checked for the service in use before anything is
// sent: a code it does not know is a "Format problem".
std::optional<InputProblem> CheckLanguages(const SubtitleService& service,
                                           std::string_view languageText);

// The search's call. `languageText` is the language box's text; it is sent
// trimmed. Raises nothing.
CallResult RunSearch(SubtitleService& service, std::string_view languageText,
                     const SearchRequest& request);

// The results page for an answer: loads the answer and the results
// stylesheet (result.xsl in `configDir` when that file exists now, else the
// built-in page) into documents of this call alone, and returns the page
// bytes. Call it only after the service call returned, so a search nested
// in that wait can never swap either document. Raises QuenmarkError when
// the transform fails (e.g. a result.xsl that is no stylesheet).
std::string RenderResultsPage(const std::string& response, const std::filesystem::path& configDir);

// The status member of an answer ("200 OK" when the service did what was
// asked); nullopt for a fault answer or one that is not a readable answer.
std::optional<std::string> AnswerStatus(const std::string& response);

// The same rows as a plain-text list (built-in, not replaceable).
std::string RenderResultsText(const std::string& response);

// The page a search shows: the rendered answer, or for a call that brought
// none a one-line page that says why (an empty results page would read as
// "nothing found"). `scripts`: the page came from the user's own stylesheet,
// whose scripts run; pages of ours carry service data only and run none.
struct ResultsPage {
    std::string bytes;
    bool scripts = false;
};
ResultsPage MakeResultsPage(const CallResult& answer, const std::filesystem::path& configDir);

// The one-line page for a failed call, e.g. "No answer from
// api.opensubtitles.org: the connection timed out."
std::string FailurePage(const CallFailure& failure);

} // namespace quenmark
