// GunzipString on arbitrary bytes, and a round trip of the bytes through
// zlib's own gzip encoder, which must come back unchanged.
#include "FuzzInput.h"

#include "api/Gunzip.h"
#include "api/Limits.h"

#include <zlib.h>

#include <string>

namespace {

std::string GzipWithZlib(std::string_view data) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        quenmark::fuzz::Fail("deflateInit2");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    quenmark::fuzz::Check(rc == Z_STREAM_END, "deflate did not finish");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    const std::string_view bytes = fuzz::AsText(data, size);
    try {
        const std::string out = GunzipString(bytes);
        fuzz::Check(out.size() <= kMaxDecompressedBytes, "output over the cap");
    } catch (const DecompressionError&) {
    }
    fuzz::Check(GunzipString(GzipWithZlib(bytes)) == bytes, "round trip changed the data");
    return 0;
}
