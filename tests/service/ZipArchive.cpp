/*
 * Builds a zip archive in memory: libzip writes into a growable buffer source, and once the
 * archive is closed the same source is read back into a string. Ownership passes between the smart
 * pointers and libzip on the way, so each release() comes right after the call that took the
 * object over. A step whose check fails throws, and the smart pointers free what is still theirs.
 */
#include "tests/service/ZipArchive.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace quenmark::test {

namespace {

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
struct ArchiveDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("MakeZip: ") + what);
}

} // namespace

std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_error_fini(&error);
    if (!buffer)
        Fail("no buffer");
    // The archive takes a reference to the buffer; keep ours to read it back.
    zip_source_keep(buffer.get());
    zip_error_init(&error);
    // Success hands one of the two references to the archive; the other stays in `buffer`.
    Archive archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(buffer.get()); // the reference the archive did not take
        Fail("cannot open");
    }
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the bytes with the caller: libzip reads them in zip_close, so
        // `entries` must live until then.
        Source data(zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0));
        if (!data || zip_file_add(archive.get(), name.c_str(), data.get(), ZIP_FL_ENC_UTF_8) < 0)
            Fail("cannot add an entry");
        data.release(); // the archive owns it now
    }
    if (zip_close(archive.get()) != 0)
        Fail("cannot write");
    archive.release(); // closed, hence freed

    if (zip_source_open(buffer.get()) != 0)
        Fail("cannot read back");
    zip_source_seek(buffer.get(), 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer.get());
    zip_source_seek(buffer.get(), 0, SEEK_SET);
    // A negative size must not reach the constructor, where it would become a huge length.
    std::string out(static_cast<std::size_t>(size < 0 ? 0 : size), '\0');
    const zip_int64_t read = zip_source_read(buffer.get(), out.data(), out.size());
    zip_source_close(buffer.get());
    if (read != size)
        Fail("short read");
    return out;
}

} // namespace quenmark::test
