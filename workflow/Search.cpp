/*
 * Carries a search from the typed fields to the page shown. The validators turn text into values
 * or a problem to warn about, the request builders pack those values, RunSearch picks the service
 * call by the request's type, and MakeResultsPage turns the answer or the failure into HTML. The
 * functions keep no state between calls, so the order is the caller's duty: check the input and
 * the languages first, then send, then render.
 */
#include "workflow/Search.h"

#include "platform/Errors.h"
#include "platform/TextRules.h"
#include "platform/XmlText.h"
#include "render/NativeRender.h"
#include "render/Transforms.h"
#include "workflow/Session.h"

#include <algorithm>

namespace quenmark {

namespace {

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

InputProblem FormatProblem(std::string message) {
    return InputProblem{std::move(message), std::string(kFormatProblemCaption)};
}

} // namespace

std::string InvalidImdbIdMessage(std::string_view text) {
    return Quoted(text) + " is not a valid IMDB id number.";
}

std::string InvalidSeasonEpisodeMessage(std::string_view text) {
    return Quoted(text) + " is not a valid Season/Episode number.";
}

std::string MissingFileMessage(std::string_view field) {
    return Quoted(field) + " is not a valid filename. Trying to search Title instead";
}

std::optional<std::string_view> CopiedImdbDigits(std::string_view text) {
    // Removes the prefix only on a full match, so a failed test leaves the text as it was for the
    // next alternative. Only the text is lowered, hence prefixes must be written in lower case.
    const auto startsWith = [&text](std::string_view prefix) {
        if (text.size() < prefix.size())
            return false;
        if (!std::equal(prefix.begin(), prefix.end(), text.begin(),
                        [](char want, char got) { return LowerAsciiChar(got) == want; }))
            return false;
        text.remove_prefix(prefix.size());
        return true;
    };
    const bool address = startsWith("https://") || startsWith("http://");
    if (address) {
        if (!startsWith("www.imdb.com/") && !startsWith("m.imdb.com/") && !startsWith("imdb.com/"))
            return std::nullopt;
        if (!startsWith("title/"))
            return std::nullopt;
    }
    if (!startsWith("tt"))
        return std::nullopt;
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    // "tt" with no digit after it is no id.
    if (end == 0)
        return std::nullopt;
    const std::string_view digits = text.substr(0, end);
    const std::string_view rest = text.substr(end);
    // The id alone, or an address going on with a path, a query or a fragment.
    if (rest.empty() || (address && (rest[0] == '/' || rest[0] == '?' || rest[0] == '#')))
        return digits;
    return std::nullopt;
}

// A text that is no copied id goes to the conversion whole: "tt0063350" is converted as "0063350"
// and gives 63350, while "tt12x" fails as it stands. The warning quotes the field as typed, not
// the digits cut from it.
ImdbIdInput ValidateImdbId(std::string_view trimmedField) {
    ImdbIdInput out;
    const std::string_view number = CopiedImdbDigits(trimmedField).value_or(trimmedField);
    if (const auto id = TryStrToInt(number))
        out.id = *id;
    else
        out.problem = FormatProblem(InvalidImdbIdMessage(trimmedField));
    return out;
}

TitleInput ValidateTitle(std::string_view trimmedField, std::string_view seasonText,
                         std::string_view episodeText) {
    TitleInput out;
    out.query = std::string(trimmedField);
    out.season = Trimmed(seasonText);
    out.episode = Trimmed(episodeText);
    // Season stands first and the loop stops at the first failure, so two bad numbers give one
    // warning, about the season. The conversion is only a test; its value is dropped and the text
    // is kept.
    for (const std::string* number : {&out.season, &out.episode}) {
        if (!number->empty() && !TryStrToInt(*number)) {
            out.problem = FormatProblem(InvalidSeasonEpisodeMessage(*number));
            break;
        }
    }
    return out;
}

SearchRequest ImdbIdRequest(std::int32_t imdbId) {
    SearchRequest r;
    r.type = kSearchImdbId;
    r.imdbId = imdbId;
    return r;
}

// Does not look at input.problem; the caller must have dealt with it before building the request.
SearchRequest TitleRequest(const TitleInput& input) {
    SearchRequest r;
    r.type = kSearchMovieTitle;
    r.title = TitleQuery{input.query, input.season, input.episode};
    return r;
}

SearchRequest MovieFileRequest(std::string movieHash, std::int64_t movieByteSize) {
    SearchRequest r;
    r.type = kSearchMovieFile;
    r.movieHash = std::move(movieHash);
    r.movieByteSize = movieByteSize;
    return r;
}

// Trims just as RunSearch does, so the text checked is the text sent.
std::optional<InputProblem> CheckLanguages(const SubtitleService& service,
                                           std::string_view languageText) {
    if (auto problem = service.LanguageProblem(Trimmed(languageText)))
        return FormatProblem(std::move(*problem));
    return std::nullopt;
}

CallResult RunSearch(SubtitleService& service, std::string_view languageText,
                     const SearchRequest& request) {
    const std::string languages = Trimmed(languageText);
    switch (request.type) {
    case kSearchImdbId:
        return service.SearchByImdbId(languages, request.imdbId);
    case kSearchMovieFile:
        return service.SearchByHash(languages, request.movieHash, request.movieByteSize);
    // The title search is the return after the switch, which also takes a type outside the
    // enumerators, so every path returns a result.
    case kSearchMovieTitle:
        break;
    }
    return service.SearchByTitle(languages, request.title);
}

std::string RenderResultsPage(const std::string& response, const std::filesystem::path& configDir) {
    const std::filesystem::path user = configDir / kUserResultsStylesheet;
    std::error_code ec;
    // The built-in page is written natively, byte for byte as the stylesheet
    // would; a user's own stylesheet goes through the XSLT engine.
    if (!std::filesystem::is_regular_file(user, ec))
        return RenderBuiltInResultsPage(response);
    // Both loads stand outside the try: an unreadable answer is not blamed on the user's
    // stylesheet, and only errors of the transform get its path put in front.
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, response);
    LoadXmlFile(xsl, user);
    try {
        return TransformToStream(xml, xsl);
    } catch (const QuenmarkError& e) {
        throw QuenmarkError(user.string() + ": " + e.what()); // say which file was read
    }
}

// Reuses the log-in answer's reader, of which only the status member is wanted here.
std::optional<std::string> AnswerStatus(const std::string& response) {
    return ReadLogInAnswer(response).status;
}

// The sentence is put into markup, so it is escaped: a "<" or "&" in it must show as text.
std::string FailurePage(const CallFailure& failure) {
    return "<html><head><meta charset=\"utf-8\"><style>body {font-family: Arial, Helvetica, "
           "sans-serif;}</style></head><body><p id=\"failure\">" +
           XmlEscapeText(failure.Sentence()) + "</p></body></html>";
}

// The answer's document is read only once Ok() has held. A failed call gives scripts = false even
// when a user stylesheet exists, because that stylesheet had no part in the page.
ResultsPage MakeResultsPage(const CallResult& answer, const std::filesystem::path& configDir) {
    if (!answer.Ok())
        return {FailurePage(answer.Failure()), false};
    std::error_code ec;
    const bool userStylesheet =
        std::filesystem::is_regular_file(configDir / kUserResultsStylesheet, ec);
    return {RenderResultsPage(answer.Document(), configDir), userStylesheet};
}

std::string RenderResultsText(const std::string& response) {
    return RenderBuiltInResultsText(response);
}

} // namespace quenmark
