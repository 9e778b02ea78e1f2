#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quenmark {

// Every extension a movie file may have, lower case, without the dot: first
// the seven of the Open dialog's filter, then the other common containers.
std::span<const std::string_view> MovieFileExtensions();

// `extension` (no dot) is one of MovieFileExtensions(), case ignored.
bool IsMovieFileExtension(std::string_view extension);

// The Open dialog's filter in the class library's form: an entry for the
// first seven movie extensions, then one for all files.
std::string MovieFileFilter();

} // namespace quenmark
