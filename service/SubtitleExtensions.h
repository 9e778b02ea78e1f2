#pragma once

#include <span>
#include <string_view>

namespace quenmark {

// Every extension a subtitle file may have, lower case, without the dot: the
// only ones a saved subtitle is ever named with, and what counts as a
// subtitle already beside a movie. The first ones are those the services
// name.
std::span<const std::string_view> SubtitleExtensions();

// `extension` (no dot) is one of SubtitleExtensions(), case ignored.
bool IsSubtitleExtension(std::string_view extension);

} // namespace quenmark
