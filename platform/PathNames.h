#pragma once

#include <string>
#include <string_view>

namespace quenmark {

// Which separators end a folder name: '/' on Linux; on Windows '\\', ':'
// and also '/', since Qt hands Windows paths over with forward slashes.
enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::Posix;
#endif

// The file-name part of a path: after the last separator of `style`; the
// whole text when there is none. Both styles are built everywhere, so both
// rule sets are tested on every platform.
std::string FileNamePartOf(std::string_view path, PathStyle style = kNativePathStyle);

} // namespace quenmark
