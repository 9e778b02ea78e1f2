#include "api/Gunzip.h"

#include "api/Limits.h"

#include <zlib.h>

#include <cstdint>
#include <new>

namespace quenmark {

namespace {

constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kReservedFlags = 0xE0;
constexpr unsigned kMaxDeflateRatio = 1032;

std::uint32_t Le32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

[[noreturn]] void Reject(const char* why) {
    throw DecompressionError(std::string("Invalid gzip data: ") + why);
}

// Owns one raw-inflate z_stream from init to end.
class RawInflater {
public:
    RawInflater() {
        const int rc = inflateInit2(&z_, -MAX_WBITS);
        if (rc == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != Z_OK)
            Reject("inflate could not start");
    }
    ~RawInflater() { inflateEnd(&z_); }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
    z_stream* operator->() { return &z_; }
    z_stream* get() { return &z_; }

private:
    z_stream z_{};
};

} // namespace

std::string GunzipString(std::string_view body, std::size_t maxBytes) {
    const std::size_t n = body.size();
    if (n < 10)
        Reject("shorter than a header");
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(body[i]); };
    if (byte(0) != 0x1F || byte(1) != 0x8B)
        Reject("not gzip");
    if (byte(2) != 8)
        Reject("not deflate");
    const unsigned char flags = byte(3);
    if ((flags & kReservedFlags) != 0)
        Reject("reserved flags set");
    // MTIME (bytes 4-7), XFL and OS carry nothing we use.

    // Header fields and deflate data must lie before the trailer.
    const std::size_t areaEnd = n >= 8 ? n - 8 : 0;
    std::size_t pos = 10;
    if ((flags & kFlagExtra) != 0) {
        if (pos + 2 > areaEnd)
            Reject("extra field cut short");
        const std::size_t xlen = byte(pos) | (static_cast<std::size_t>(byte(pos + 1)) << 8);
        pos += 2;
        if (xlen > areaEnd - pos)
            Reject("extra field cut short");
        pos += xlen;
    }
    for (const unsigned char flag : {kFlagName, kFlagComment}) {
        if ((flags & flag) == 0)
            continue;
        const std::size_t zero =
            pos < areaEnd ? body.substr(0, areaEnd).find('\0', pos) : std::string_view::npos;
        if (zero == std::string_view::npos)
            Reject("name or comment not terminated");
        pos = zero + 1;
    }
    if ((flags & kFlagHeaderCrc) != 0) {
        if (pos + 2 > areaEnd)
            Reject("header CRC cut short");
        pos += 2; // not verified
    }
    if (pos >= areaEnd)
        Reject("no compressed data");

    const std::uint32_t expectedCrc = Le32(body, n - 8);
    const std::uint32_t expectedSize = Le32(body, n - 4);
    if (expectedSize > maxBytes)
        throw DecompressedTooLarge("Invalid gzip data: output too large");
    // Deflate never expands more than 1032 to 1: a longer length is false,
    // and refusing it now spares a buffer of up to the cap for a few bytes.
    if (expectedSize > std::uint64_t{kMaxDeflateRatio} * (areaEnd - pos))
        Reject("length mismatch");

    // The trailer names the exact length; one spare byte tells an overlong
    // stream from an exact fit.
    std::string out(static_cast<std::size_t>(expectedSize) + 1, '\0');
    RawInflater z;
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + pos));
    z->avail_in = static_cast<uInt>(areaEnd - pos);
    z->next_out = reinterpret_cast<Bytef*>(out.data());
    z->avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(z.get(), Z_FINISH);
    if (rc != Z_STREAM_END) {
        // Running out of input is not an error in itself; the trailer decides.
        const bool inputRanOut = (rc == Z_OK || rc == Z_BUF_ERROR) && z->avail_in == 0;
        if (!inputRanOut || z->avail_out == 0)
            Reject(z->avail_out == 0 ? "length mismatch" : "corrupt deflate data");
    }
    out.resize(z->total_out);
    if (out.size() != expectedSize)
        Reject("length mismatch");
    if (crc32_z(0, reinterpret_cast<const Bytef*>(out.data()), out.size()) != expectedCrc)
        Reject("CRC mismatch");
    return out;
}

} // namespace quenmark
