/*
 * Keeps one table of movie extensions and derives both the extension test and the Open dialog's
 * filter from it, so a change to the table reaches both.
 */
#include "movie/MovieFiles.h"

#include "platform/TextRules.h"

namespace quenmark {
namespace {

// Order matters: inserting an entry among the first seven pushes mkv out of the dialog's filter.
constexpr std::string_view kMovieFileExtensions[] = {
    "avi", "mpg",  "mpeg", "wmv", "asf", "mp4",  "mkv", "m4v", "mov", "webm",
    "ts",  "m2ts", "ogv",  "flv", "3gp", "divx", "vob", "mts", "ogm", "rmvb"};

// How many of them the Open dialog's filter names.
constexpr std::size_t kOpenDialogExtensions = 7;

} // namespace

std::span<const std::string_view> MovieFileExtensions() {
    return kMovieFileExtensions;
}

bool IsMovieFileExtension(std::string_view extension) {
    return IsOneOfIgnoringAsciiCase(extension, kMovieFileExtensions);
}

std::string MovieFileFilter() {
    std::string patterns;
    for (const std::string_view extension : MovieFileExtensions().first(kOpenDialogExtensions)) {
        if (!patterns.empty())
            patterns += ';';
        patterns += "*." + std::string(extension);
    }
    return "Movie files(" + patterns + ")|" + patterns + "|All files(*.*)|*.*";
}

} // namespace quenmark
