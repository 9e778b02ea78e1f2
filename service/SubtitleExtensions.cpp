/*
 * Keeps one fixed list of subtitle extensions behind both the span handed out and the membership
 * test, so an added entry reaches both.
 */
#include "service/SubtitleExtensions.h"

#include "platform/TextRules.h"

namespace quenmark {
namespace {

constexpr std::string_view kSubtitleExtensions[] = {
    "srt", "sub", "ssa", "ass", "vtt", "smi", "sami", "mpl", "txt", "dfxp", "ttml", "usf", "idx"};

} // namespace

std::span<const std::string_view> SubtitleExtensions() {
    return kSubtitleExtensions;
}

bool IsSubtitleExtension(std::string_view extension) {
    return IsOneOfIgnoringAsciiCase(extension, kSubtitleExtensions);
}

} // namespace quenmark
