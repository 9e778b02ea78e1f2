// ExtractSubtitle on arbitrary bytes: never a crash, never past the caps,
// and what it takes out is a subtitle entry.

#include "FuzzInput.h"

#include "api/Limits.h"
#include "api/ZipExtract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    const ZipExtraction zip = ExtractSubtitle(fuzz::AsText(data, size));
    fuzz::Check(zip.subtitle.has_value() == zip.problem.empty(), "a result and a problem");
    if (zip.subtitle) {
        fuzz::Check(zip.subtitle->bytes.size() <= kMaxSubtitleBytes, "subtitle over the cap");
        fuzz::Check(IsArchivedSubtitleName(zip.subtitle->name), "not a subtitle entry");
    }
    return 0;
}
