/*
 * Turns the search form and typing in the language box into decisions, without touching a widget.
 * DecideSearch returns a warning, a finished request, a hand-over to the search by file, or
 * nothing. DecideFileSearch takes up that hand-over and gives either a request built from the
 * file's hash or a problem with a title to search instead. CompleteLanguageText stands apart and
 * shares no state with them.
 */
#include "workflow/SearchForm.h"

#include "movie/MovieHash.h"
#include "platform/FileChecks.h"
#include "platform/TextRules.h"

namespace quenmark {

namespace {

SearchStep Warn(InputProblem problem) {
    SearchStep step;
    step.action = SearchStep::Action::Warn;
    step.problem = std::move(problem);
    return step;
}

SearchStep Send(SearchRequest request) {
    SearchStep step;
    step.action = SearchStep::Action::Search;
    step.request = std::move(request);
    return step;
}

// Adding 0x20 maps 'A' (0x41) to 'a' (0x61) and 0xC9 to 0xE9. 0xD7 must stay out, or it would
// compare equal to the division sign 0xF7.
char16_t Folded(char16_t c) {
    // A to Z, and the Latin-1 capitals but the multiplication sign.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    return c;
}

bool StartsWithFolded(std::u16string_view text, std::u16string_view prefix) {
    if (prefix.size() > text.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Folded(text[i]) != Folded(prefix[i]))
            return false;
    return true;
}

} // namespace

SearchStep DecideSearch(const SubtitleService& service, const SearchForm& form) {
    const std::string text = Trimmed(form.field);
    // A default step carries Action::Nothing, so a blank field ends here before the languages can
    // raise a warning.
    if (text.empty())
        return {};
    if (auto problem = CheckLanguages(service, form.languages))
        return Warn(std::move(*problem));
    switch (form.type) {
    case kSearchImdbId: {
        const ImdbIdInput input = ValidateImdbId(text);
        if (input.problem)
            return Warn(*input.problem);
        return Send(ImdbIdRequest(input.id));
    }
    case kSearchMovieTitle: {
        const TitleInput input = ValidateTitle(text, form.season, form.episode);
        if (input.problem)
            return Warn(*input.problem);
        return Send(TitleRequest(input));
    }
    case kSearchMovieFile:
        break;
    }
    // Reached for the movie-file type and for any value no case names. The trimmed text served
    // only the blank test; the field goes on with its outer blanks, which can belong to a file
    // name.
    SearchStep step;
    step.action = SearchStep::Action::SearchFile;
    step.file = form.field;
    return step;
}

FileSearchStep DecideFileSearch(const std::string& fileName, std::string_view shownField) {
    FileSearchStep step;
    if (!FileExists(fileName)) {
        // The message uses the text the user sees, while the fallback title comes from the name
        // that was tested. The request stays unset.
        step.problem =
            InputProblem{MissingFileMessage(shownField), std::string(kFileOpenProblemCaption)};
        step.fallbackTitle = FallbackTitle(fileName);
        return step;
    }
    std::int64_t size = 0;
    std::string hash;
    GetMovieHash(fileName, size, hash);
    step.request = MovieFileRequest(hash, size);
    return step;
}

std::optional<LanguageCompletion> CompleteLanguageText(const std::vector<std::u16string>& items,
                                                       std::u16string_view text,
                                                       std::size_t selectionStart,
                                                       std::size_t selectionEnd,
                                                       std::u16string_view typed) {
    // Past this test selectionStart is at most text.size(), so the substr below cannot throw.
    if (typed.empty() || selectionEnd != text.size() || selectionStart > selectionEnd)
        return std::nullopt;
    std::u16string prefix(text.substr(0, selectionStart));
    prefix += typed;
    // The first match in list order wins. With "English" in the box, "glish" selected (2 to 7) and
    // "g" typed, the prefix is "Eng": typedLength is 3 and changed is false. That last comparison
    // is exact, so a difference in case alone counts as a change.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (StartsWithFolded(items[i], prefix))
            return LanguageCompletion{i, prefix.size(), items[i] != text};
    return std::nullopt;
}

} // namespace quenmark
