#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quenmark::test {

// Compresses `data` in one go with zlib; `windowBits` picks the framing
// (16 + MAX_WBITS: gzip, -MAX_WBITS: raw deflate). Header-only, so the fuzz
// targets can use it without the rest of the test support.
inline std::string Deflate(std::string_view data, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

} // namespace quenmark::test
