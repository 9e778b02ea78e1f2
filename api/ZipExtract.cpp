/*
 * Picks one subtitle out of a zip archive in memory and unpacks it with libzip. Size and entry
 * limits are checked before the work they bound: the archive's size before opening, the entry
 * count before the scan, the chosen entry's size before its buffer is allocated. The scan reads
 * only the directory information, and a single entry is then unpacked. Each libzip handle sits in
 * a unique_ptr, so the early returns release what was opened.
 */
#include "api/ZipExtract.h"

#include "api/Limits.h"
#include "platform/TextRules.h"
#include "service/SubtitleExtensions.h"

#include <zip.h>

#include <cstdint>
#include <memory>

namespace quenmark {

namespace {

struct ArchiveCloser {
    // Discarding closes the archive without writing anything back, which suits one opened only for
    // reading.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};

} // namespace

bool IsArchivedSubtitleName(std::string_view name) {
    const auto dot = name.rfind('.');
    // A name such as ".srt", with nothing before its only dot, does not count as having an
    // extension.
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view extension = name.substr(dot + 1);
    // In an archive a .txt is the release's notes and an .idx the index of
    // a picture subtitle: neither is the subtitle to take.
    return IsSubtitleExtension(extension) && !EqualIgnoringAsciiCase(extension, "txt") &&
           !EqualIgnoringAsciiCase(extension, "idx");
}

ZipExtraction ExtractSubtitle(std::string_view archive) {
    if (archive.size() > kMaxZipBytes)
        return {std::nullopt, "the archive is too large"};
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> source(
        zip_source_buffer_create(archive.data(), archive.size(), 0, &error));
    zip_error_fini(&error);
    if (!source)
        return {std::nullopt, "the archive could not be read"};
    zip_error_init(&error);
    // If opening fails, the source still belongs to its unique_ptr, which frees it. The source
    // reads straight from the caller's buffer, so that buffer must stay valid until this function
    // returns.
    std::unique_ptr<zip_t, ArchiveCloser> zip(
        zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!zip)
        return {std::nullopt, "the archive could not be read"};
    // The archive owns the source from here on.
    zip_source_keep(source.get());

    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    if (entries < 0 || static_cast<std::uint64_t>(entries) > kMaxZipEntries)
        return {std::nullopt, "the archive has too many entries"};
    std::optional<zip_uint64_t> best;
    zip_uint64_t bestSize = 0;
    std::string bestName;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(entries); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip.get(), i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0 || stat.name == nullptr)
            continue;
        const std::string_view name = stat.name;
        if (name.empty() || name.back() == '/' || !IsArchivedSubtitleName(name))
            continue;
        // Only a strictly larger entry replaces the best one, so the first of equals wins: sizes
        // 40, 90, 90 choose the second entry.
        if (!best || stat.size > bestSize) {
            best = i;
            bestSize = stat.size;
            bestName = name;
        }
    }
    if (!best)
        return {std::nullopt, "the archive holds no subtitle file"};
    if (bestSize > kMaxSubtitleBytes)
        return {std::nullopt, "the subtitle in the archive is too large"};
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), *best, 0));
    if (!file)
        return {std::nullopt, "the subtitle in the archive could not be read"};
    // The stored size is only a claim: read at most one byte past it.
    std::string bytes(static_cast<std::size_t>(bestSize) + 1, '\0');
    std::size_t got = 0;
    // One read may deliver less than was asked for, so reading goes on until the buffer is full or
    // the entry ends.
    while (got < bytes.size()) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0)
            return {std::nullopt, "the subtitle in the archive could not be read"};
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // For a stated size of 100 the buffer holds 101 bytes: a total of 101 means the entry is
    // longer than stated, and 99 that it is cut short. Both are refused.
    if (got != bestSize)
        return {std::nullopt, "the subtitle in the archive could not be read"};
    bytes.resize(got);
    return {ZipSubtitle{std::move(bestName), std::move(bytes)}, {}};
}

} // namespace quenmark
