#include "workflow/Search.h"

#include "api/OpensubtitlesAPI.h"
#include "platform/TextRules.h"
#include "render/Stylesheets.h"
#include "render/Transforms.h"

namespace quenmark {

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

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

ImdbIdInput ValidateImdbId(std::string_view trimmedField) {
    ImdbIdInput out;
    if (const auto id = TryStrToInt(trimmedField))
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
    for (const std::string* number : {&out.season, &out.episode}) {
        if (!number->empty() && !TryStrToInt(*number)) {
            out.problem = FormatProblem(InvalidSeasonEpisodeMessage(*number));
            break;
        }
    }
    return out;
}

std::string SearchByImdbId(const std::string& token, std::string_view languageText,
                           std::int32_t imdbId) {
    std::string response;
    ApiSearchByImdbId(token, Trimmed(languageText), imdbId, response);
    return response;
}

std::string SearchByTitle(const std::string& token, std::string_view languageText,
                          const TitleInput& input) {
    std::string response;
    ApiSearchByQuery(token, Trimmed(languageText), input.query, input.season, input.episode, "",
                     response);
    return response;
}

std::string SearchByHash(const std::string& token, std::string_view languageText,
                         const std::string& movieHash, std::int64_t movieByteSize) {
    std::string response;
    ApiSearchByHash(token, Trimmed(languageText), movieHash, movieByteSize, response);
    return response;
}

std::string RenderResultsPage(const std::string& response, const std::filesystem::path& exeDir) {
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, response);
    LoadResultsStylesheet(xsl, exeDir);
    return TransformToStream(xml, xsl);
}

std::string RenderResultsText(const std::string& response) {
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, response);
    LoadXmlText(xsl, ResultsTextXsl);
    return TransformToStream(xml, xsl);
}

} // namespace quenmark
