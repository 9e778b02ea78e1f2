/*
 * Keeps what follows the last separator, so "a/b/" gives an empty name.
 */
#include "platform/PathNames.h"

namespace quenmark {

std::string FileNamePartOf(std::string_view path, PathStyle style) {
    const auto cut = style == PathStyle::Windows ? path.find_last_of("\\:/") : path.rfind('/');
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

} // namespace quenmark
