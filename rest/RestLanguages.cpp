/*
 * Maps the service's language codes to the shared language table and turns the language box's text
 * into a sorted code list for a query. An unknown item leaves that list empty, which otherwise
 * means "no filter", so callers must look at `unknown` before they use `codes`.
 */
#include "rest/RestLanguages.h"

#include "platform/TextRules.h"

#include <algorithm>

namespace quenmark {

const Language* FindRestLanguage(std::string_view restCode) {
    for (const Language& language : LanguageTable())
        if (EqualIgnoringAsciiCase(language.restCode, restCode))
            return &language;
    return nullptr;
}

std::string Iso639ForRest(std::string_view restCode) {
    if (const Language* language = FindRestLanguage(restCode))
        return std::string(language->iso639);
    return LowerAscii(restCode);
}

RestLanguageFilter ParseLanguageBox(std::string_view text) {
    RestLanguageFilter filter;
    bool all = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = std::min(text.find(',', start), text.size());
        const std::string item = Trimmed(text.substr(start, comma - start));
        // Without a further comma this steps past the end of the text, which ends the loop.
        start = comma + 1;
        if (item.empty())
            continue;
        if (EqualIgnoringAsciiCase(item, "all")) {
            // Only noted here, because later items are still checked: an unknown one after "all"
            // is reported all the same.
            all = true;
            continue;
        }
        const Language* language = FindTypedLanguage(item);
        if (!language) {
            filter.codes.clear();
            filter.unknown = item;
            return filter;
        }
        filter.codes.emplace_back(language->restCode);
    }
    if (all)
        filter.codes.clear();
    std::sort(filter.codes.begin(), filter.codes.end());
    filter.codes.erase(std::unique(filter.codes.begin(), filter.codes.end()), filter.codes.end());
    return filter;
}

} // namespace quenmark
