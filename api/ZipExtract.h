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

// True for an archive entry's name that ends in one of the subtitle
// extensions (service/SubtitleExtensions.h), in any case, but for .txt and
// .idx: in an archive those are notes and an index, not the subtitle.
bool IsArchivedSubtitleName(std::string_view name);

} // namespace quenmark
