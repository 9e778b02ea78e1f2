// GunzipString on arbitrary bytes, and a round trip of the bytes through
// zlib's own gzip encoder, which must come back unchanged.
#include "FuzzInput.h"

#include "api/Gunzip.h"
#include "api/Limits.h"
#include "tests/support/Deflate.h"

#include <zlib.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    const std::string_view bytes = fuzz::AsText(data, size);
    try {
        const std::string out = GunzipString(bytes);
        fuzz::Check(out.size() <= kMaxDecompressedBytes, "output over the cap");
    } catch (const DecompressionError&) {
    }
    fuzz::Check(GunzipString(test::Deflate(bytes, 16 + MAX_WBITS)) == bytes,
                "round trip changed the data");
    return 0;
}
