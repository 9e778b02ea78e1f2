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
    // A refusal is kept apart from a failed call: at most one of `failure` and `refused` is set,
    // and `rows` is then empty.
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

// The two searches in turn: each asks only for the languages the one before
// found nothing in.
struct SearchPhase {
    bool byTitle;
    const char* refusal; // how a refusal of this search is told
};
constexpr SearchPhase kPhases[] = {
    {false, "the service refused the search: "},
    {true, "the service refused the search by name: "},
};

SearchRequest PhaseRequest(const SearchPhase& phase, const MovieIdentity& movie) {
    if (!phase.byTitle)
        return MovieFileRequest(movie.hash, movie.byteSize);
    // No hash match: the title search the window makes of a file name.
    TitleInput input;
    input.query = WithoutExtension(movie.path.filename().string());
    return TitleRequest(input);
}

} // namespace

SubtitleChoices ChooseSubtitles(SubtitleService& service, const MovieIdentity& movie,
                                const std::vector<WantedLanguage>& wanted, bool hearingImpaired) {
    SubtitleChoices choices;
    std::vector<WantedLanguage> asked = wanted;
    for (const SearchPhase& phase : kPhases) {
        const Rows found =
            ReadRows(RunSearch(service, LanguageText(asked), PhaseRequest(phase, movie)));
        if (found.failure) {
            choices.failure = found.failure;
            NoneOf(choices, asked, NoChoiceReason::SearchFailed);
            return choices;
        }
        if (!found.refused.empty()) {
            choices.problem = phase.refusal + found.refused;
            NoneOf(choices, asked, NoChoiceReason::SearchRefused);
            return choices;
        }
        std::vector<WantedLanguage> missing;
        for (const auto& language : asked) {
            if (auto choice = ChooseFrom(found.rows, language, hearingImpaired, phase.byTitle))
                choices.chosen.push_back(std::move(*choice));
            else
                missing.push_back(language);
        }
        asked = std::move(missing);
        if (asked.empty())
            return choices;
    }
    NoneOf(choices, asked, NoChoiceReason::NotFound);
    return choices;
}

} // namespace quenmark
