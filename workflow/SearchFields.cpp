#include "workflow/SearchFields.h"

#include "platform/PathNames.h"
#include "platform/TextRules.h"

namespace quenmark {

std::string FileNamePart(std::string_view path) {
    return FileNamePartOf(path);
}

std::string WithoutExtension(std::string_view fileName) {
    return std::string(fileName.substr(0, fileName.rfind('.')));
}

std::string ImdbFieldText(std::string_view field) {
    const auto value = TryStrToInt(Trimmed(field));
    return value && *value != 0 ? std::to_string(*value) : std::string();
}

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
    case kSearchMovieTitle: {
        const std::string part = FileNamePart(field);
        if (part != field)
            return WithoutExtension(part);
        if (Trimmed(field).empty())
            return WithoutExtension(FileNamePart(rememberedFile));
        return std::string(field);
    }
    case kSearchImdbId:
        return ImdbFieldText(field);
    }
    return std::string(field); // no other type exists
}

} // namespace quenmark
