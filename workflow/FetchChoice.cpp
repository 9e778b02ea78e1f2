#include "workflow/FetchChoice.h"

#include "platform/TextRules.h"
#include "workflow/Search.h"
#include "workflow/SearchFields.h"

namespace quenmark {

namespace {

// A search's rows, or the reason there are none.
struct Rows {
    std::vector<AnswerRow> rows;
    std::optional<CallFailure> failure;
    std::string refused; // the service's status when it was not 200 OK
};

Rows ReadRows(const CallResult& answer) {
    if (!answer.Ok())
        return {{}, answer.Failure(), {}};
    const auto status = AnswerStatus(answer.Document());
    if (!status)
        return {{}, CallFailure{FailureKind::BadAnswer, {}, "the search answer"}, {}};
    if (Trimmed(*status) != "200 OK")
        return {{}, std::nullopt, Trimmed(*status)};
    return {ReadAnswerRows(answer.Document()), std::nullopt, {}};
}

std::string LanguageText(const std::vector<WantedLanguage>& languages) {
    std::string text;
    for (const auto& language : languages)
        text += (text.empty() ? "" : ",") + language.typed;
    return text;
}

// Alternatives kept per language; more are never spent on one movie.
constexpr std::size_t kMaxNext = 10;

// The choice of `language` from one answer, or nullopt. Its alternatives
// are the other subtitles of that answer in the language, hash matches or not.
std::optional<SubtitleChoice> ChooseFrom(const std::vector<AnswerRow>& rows,
                                         const WantedLanguage& language, bool hearingImpaired,
                                         bool byTitle) {
    const auto best = BestRow(rows, language.iso, hearingImpaired, !byTitle);
    if (!best)
        return std::nullopt;
    SubtitleChoice choice{language, rows[*best], byTitle, {}};
    for (const std::size_t i : RankedRows(rows, language.iso, hearingImpaired, false))
        if (i != *best && choice.next.size() < kMaxNext)
            choice.next.push_back(rows[i]);
    return choice;
}

void NoneOf(SubtitleChoices& choices, const std::vector<WantedLanguage>& languages,
            NoChoiceReason why) {
    for (const auto& language : languages)
        choices.none.push_back({language, why});
}

} // namespace

SubtitleChoices ChooseSubtitles(SubtitleService& service, const MovieIdentity& movie,
                                const std::vector<WantedLanguage>& wanted, bool hearingImpaired) {
    SubtitleChoices choices;
    const Rows byHash = ReadRows(
        RunSearch(service, LanguageText(wanted), MovieFileRequest(movie.hash, movie.byteSize)));
    if (byHash.failure) {
        choices.failure = byHash.failure;
        NoneOf(choices, wanted, NoChoiceReason::SearchFailed);
        return choices;
    }
    if (!byHash.refused.empty()) {
        choices.problem = "the service refused the search: " + byHash.refused;
        NoneOf(choices, wanted, NoChoiceReason::SearchRefused);
        return choices;
    }
    std::vector<WantedLanguage> missing;
    for (const auto& language : wanted) {
        if (auto choice = ChooseFrom(byHash.rows, language, hearingImpaired, false))
            choices.chosen.push_back(std::move(*choice));
        else
            missing.push_back(language);
    }
    if (missing.empty())
        return choices;
    // No hash match: the title search the window makes of a file name.
    TitleInput input;
    input.query = WithoutExtension(movie.path.filename().string());
    const Rows byTitle = ReadRows(RunSearch(service, LanguageText(missing), TitleRequest(input)));
    if (byTitle.failure) {
        choices.failure = byTitle.failure;
        NoneOf(choices, missing, NoChoiceReason::SearchFailed);
        return choices;
    }
    if (!byTitle.refused.empty()) {
        choices.problem = "the service refused the search by name: " + byTitle.refused;
        NoneOf(choices, missing, NoChoiceReason::SearchRefused);
        return choices;
    }
    for (const auto& language : missing) {
        if (auto choice = ChooseFrom(byTitle.rows, language, hearingImpaired, true))
            choices.chosen.push_back(std::move(*choice));
        else
            choices.none.push_back({language, NoChoiceReason::NotFound});
    }
    return choices;
}

} // namespace quenmark
