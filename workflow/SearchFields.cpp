/*
 * Holds the text rules behind the search fields: what a field becomes when the type changes, which
 * title stands in for a missing file, and when a language text sets off a search. The functions
 * work on their arguments alone, so the caller keeps the remembered file, the last handled text
 * and the running counts. File names are cut in two steps, folder first and extension second,
 * because a dot in a folder name must not count as the extension's.
 */
#include "workflow/SearchFields.h"

#include "workflow/Search.h"

#include "movie/MovieFiles.h"
#include "platform/PathNames.h"
#include "platform/TextRules.h"

namespace quenmark {

std::string FileNamePart(std::string_view path) {
    return FileNamePartOf(path);
}

// Without a dot rfind gives npos, and substr then keeps the whole name. A name such as ".mp4"
// comes out empty.
std::string WithoutExtension(std::string_view fileName) {
    return std::string(fileName.substr(0, fileName.rfind('.')));
}

std::string ImdbFieldText(std::string_view field) {
    const std::string trimmed = Trimmed(field);
    const auto value = TryStrToInt(CopiedImdbDigits(trimmed).value_or(trimmed));
    return value && *value != 0 ? std::to_string(*value) : std::string();
}

// k codes of three letters with k - 1 commas take 4k - 1 characters, so length + 1 must divide by
// 4: 7 ("hun,eng") gives 8 and passes, 8 gives 9 and does not.
bool LanguageTextStartsSearch(std::size_t length) {
    return length == 3 || (length > 4 && (length + 1) % 4 == 0);
}

std::string RewriteSearchField(SearchType searchType, std::string_view field,
                               std::string_view rememberedFile) {
    if (rememberedFile.empty())
        return std::string(field);
    switch (searchType) {
    case kSearchMovieFile:
        return std::string(rememberedFile);
    case kSearchMovieTitle:
        if (field == rememberedFile || Trimmed(field).empty())
            return WithoutExtension(FileNamePart(rememberedFile));
        return std::string(field);
    case kSearchImdbId:
        return ImdbFieldText(field);
    }
    return std::string(field); // no other type exists
}

// Trailing separators go first, so "/movies/Charade/" yields "Charade" and not an empty name. For
// "/" nothing is left, and the path itself is returned.
std::string FallbackTitle(std::string_view path) {
    std::string_view trimmed = path;
#ifdef _WIN32
    constexpr std::string_view kSeparators = "\\:";
#else
    constexpr std::string_view kSeparators = "/";
#endif
    while (!trimmed.empty() && kSeparators.find(trimmed.back()) != std::string_view::npos)
        trimmed.remove_suffix(1);
    const std::string name = FileNamePart(trimmed);
    std::string title = name;
    // The name differs from the trimmed text only when a folder was cut off, which marks the text
    // as a path.
    if (name != trimmed) {
        title = WithoutExtension(name); // a path: as the title rewrite does
    } else if (const auto dot = name.rfind('.'); dot != std::string::npos) {
        // No folder: likely a typed title ("Dr. Strangelove"), so only a
        // movie file's own extension goes.
        if (IsMovieFileExtension(std::string_view(name).substr(dot + 1)))
            title = WithoutExtension(name);
    }
    return title.empty() ? std::string(path) : title;
}

std::string FullPath(std::string_view name, const std::filesystem::path& base) {
    const std::filesystem::path given{std::string(name)};
    if (name.empty() || given.is_absolute())
        return std::string(name);
    std::filesystem::path full = base;
    // With base "/w", "./a/../b" becomes "/w/a/../b".
    for (const auto& step : given)
        if (step != ".")
            full /= step;
    return full.string();
}

bool LanguageEventRunsChange(LanguageEvent event, std::string_view lastHandled,
                             std::string_view text) {
    return event == LanguageEvent::Edited || text != lastHandled;
}

// With nested searches a button stays disabled until its count is back to 0: going from 2 to 1
// changes nothing.
SearchBusy BusyStateFor(int titleSearchesRunning, int fileSearchesRunning) {
    return {titleSearchesRunning <= 0, fileSearchesRunning <= 0};
}

} // namespace quenmark
