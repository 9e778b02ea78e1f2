#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

struct ZipSubtitle {
    std::string name; // the entry's name as stored: untrusted
    std::string bytes;
};

// Takes the subtitle out of a zip archive held in memory: the largest entry
// whose name ends in a subtitle extension (.srt, .sub, .ssa, .ass, .smi,
// .vtt...). Archives over kMaxZipBytes or kMaxZipEntries entries, and
// entries over kMaxSubtitleBytes, are refused. nullopt when there is none,
// or the archive cannot be read; `problem` then says why.
struct ZipExtraction {
    std::optional<ZipSubtitle> subtitle;
    std::string problem;
};
ZipExtraction ExtractSubtitle(std::string_view archive);

// True for a file name that ends in one of the subtitle extensions, in any case.
bool HasSubtitleExtension(std::string_view name);

} // namespace quenmark
