// GunzipString: each header, field and trailer rule with a body made for it.

#include "api/Gunzip.h"
#include "api/Limits.h"
#include "tests/service/XmlRpcFake.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quenmark {
namespace {

using test::Gzip;
using test::RawDeflate;

// Also used unzipped, as the row for a body that is not gzip.
constexpr char kData[] = "<?xml version=\"1.0\"?><methodResponse>Tom &amp; Jerry</methodResponse>";

// Gzip stores its numbers lowest byte first: 64u << 20, which is 0x04000000, becomes 00 00 00 04.
std::string Le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The CRC-32 and then the length of the uncompressed data, four bytes each. The rows that change
// one of them count on this order: the CRC starts at size - 8, the length at size - 4.
std::string Trailer(const std::string& data) {
    return Le32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                                 static_cast<uInt>(data.size())))) +
           Le32(static_cast<std::uint32_t>(data.size()));
}

// A gzip member: header with `flags` and `mtime`, then `fields` as given,
// the deflate stream of `data`, `afterStream`, and the matching trailer.
std::string Member(const std::string& data, unsigned char flags = 0, const std::string& fields = "",
                   const std::string& afterStream = "", std::uint32_t mtime = 0) {
    // The fixed header puts the IDs at 0 and 1, the method at 2, the flags at 3 and the time at 4
    // to 7, which are the offsets WithByte is given below. The explicit lengths keep zero bytes in
    // the strings.
    return std::string("\x1f\x8b\x08", 3) + static_cast<char>(flags) + Le32(mtime) +
           std::string("\x00\x03", 2) + fields + RawDeflate(data) + afterStream + Trailer(data);
}

// Works on its own copy, so `good` stays whole for the rows after it.
std::string WithByte(std::string s, std::size_t at, unsigned char value) {
    s[at] = static_cast<char>(value);
    return s;
}

// Ten bytes with no flags set; the length is given because the literal holds zero bytes.
const std::string kHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
// Right for empty output, whose CRC-32 and length are both 0, so in rows expecting none the
// trailer itself is not the mismatch.
const std::string kEmptyTrailer(8, '\0');

struct GunzipCase {
    const char* name;
    std::string body;
    std::optional<std::string> output; // nullopt: rejected
};

TEST(GunzipString, Rules) {
    const std::string data = kData;
    const std::string good = Member(data);
    const std::string other = "something else entirely";
    // Header and trailer take 18 bytes, so 19 is the shortest body with any deflate data. Flags
    // 0x1E announce all four optional fields, which must follow as extra data, name, comment and
    // header CRC. An XLEN of "\x40\x00" asks for 64 bytes where 3 are left before the trailer. The
    // last row claims 64 MiB, which at 1032:1 would need about 65,000 bytes of deflate data, not
    // the few that "a" takes.
    const GunzipCase cases[] = {
        {"zlib's own gzip", Gzip(data), data},
        {"empty output", Gzip(""), ""},
        {"hand-made member", good, data},
        {"FTEXT, MTIME, XFL and OS are ignored", Member(data, 0x01, "", "", 1718000000), data},
        {"all four optional fields, header CRC wrong",
         Member(data, 0x1E,
                std::string("\x03\x00xyz", 5) + "movie.xml" + '\0' + "a comment" + '\0' +
                    "\xde\xad"),
         data},
        {"FEXTRA with XLEN 0", Member(data, 0x04, std::string("\x00\x00", 2)), data},
        {"bytes after the deflate stream are ignored", Member(data, 0, "", "trailing junk"), data},
        {"two equal members: the first is read, the second's trailer matches", good + good, data},
        {"two different members: trailer of the second does not match", good + Member(other),
         std::nullopt},
        {"19 bytes: one byte of an unfinished stream, empty output",
         kHeader + "\x03" + kEmptyTrailer, ""},
        {"18 bytes: no deflate data", kHeader + kEmptyTrailer, std::nullopt},
        {"empty body", "", std::nullopt},
        {"9 bytes", good.substr(0, 9), std::nullopt},
        {"10 bytes", good.substr(0, 10), std::nullopt},
        {"wrong ID1", WithByte(good, 0, 0x1E), std::nullopt},
        {"wrong ID2", WithByte(good, 1, 0x8C), std::nullopt},
        {"CM not deflate", WithByte(good, 2, 7), std::nullopt},
        {"reserved flag bit 5", WithByte(good, 3, 0x20), std::nullopt},
        {"reserved flag bit 6", WithByte(good, 3, 0x40), std::nullopt},
        {"reserved flag bit 7", WithByte(good, 3, 0x80), std::nullopt},
        {"CRC-32 changed",
         WithByte(good, good.size() - 8, static_cast<unsigned char>(good[good.size() - 8] ^ 1)),
         std::nullopt},
        {"length changed",
         WithByte(good, good.size() - 4, static_cast<unsigned char>(good[good.size() - 4] + 1)),
         std::nullopt},
        {"cut short by 3 bytes", good.substr(0, good.size() - 3), std::nullopt},
        {"cut short inside the deflate stream", good.substr(0, 20) + Trailer(data), std::nullopt},
        {"name with no zero byte before the trailer",
         WithByte(kHeader, 3, 0x08) + "abc" + kEmptyTrailer, std::nullopt},
        {"comment with no zero byte before the trailer",
         WithByte(kHeader, 3, 0x10) + "abc" + kEmptyTrailer, std::nullopt},
        {"FEXTRA longer than the area",
         WithByte(kHeader, 3, 0x04) + std::string("\x40\x00", 2) + "abc" + kEmptyTrailer,
         std::nullopt},
        {"fields fill the area, no byte left", WithByte(kHeader, 3, 0x02) + "ab" + kEmptyTrailer,
         std::nullopt},
        {"header CRC cut by the trailer", WithByte(kHeader, 3, 0x02) + "a" + kEmptyTrailer,
         std::nullopt},
        {"corrupt deflate data (reserved block type)", kHeader + "\x07\x00\x00" + kEmptyTrailer,
         std::nullopt},
        {"plain XML, not gzip", data, std::nullopt},
        {"trailer names more than deflate can expand to",
         kHeader + RawDeflate("a") + Le32(0) + Le32(64u << 20), std::nullopt},
    };
    for (const GunzipCase& c : cases) {
        // Tests whether a value is there, not whether it is empty: "" is an expected output,
        // nullopt a refusal.
        if (c.output) {
            // The outer check turns an unexpected exception into a failure that names the row, and
            // the loop goes on.
            EXPECT_NO_THROW(EXPECT_EQ(GunzipString(c.body), *c.output) << c.name) << c.name;
        } else {
            // An exception of a derived type would pass as well.
            EXPECT_THROW(GunzipString(c.body), DecompressionError) << c.name;
        }
    }
}

// The cap is inclusive: 65,536 bytes pass and 65,537 are refused.
TEST(GunzipString, OutputOverTheCapIsRefused) {
    constexpr std::size_t kCap = 64 * 1024;
    EXPECT_THROW(GunzipString(Gzip(std::string(kCap + 1, '\0')), kCap), DecompressedTooLarge);
    EXPECT_EQ(GunzipString(Gzip(std::string(kCap, '\0')), kCap).size(), kCap);
}

TEST(GunzipString, TheDensestRealStreamIsAccepted) {
    // Zeros come within a few per mille of deflate's 1032:1 limit.
    const std::string zeros(8u << 20, '\0');
    // 8 MiB of zeros needs at least about 8,129 compressed bytes at that limit, so a plausibility
    // check on the claimed length must not be much stricter. No cap is passed, so the default has
    // to let 8 MiB through.
    EXPECT_EQ(GunzipString(Gzip(zeros)), zeros);
}

TEST(GunzipString, DecompressionErrorIsOurError) {
    // A try block, because the message is checked as well as the type. Catching QuenmarkError
    // shows that a handler for the program's base error also gets this one.
    try {
        GunzipString("nope");
        FAIL() << "no exception";
    } catch (const QuenmarkError& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
}

} // namespace
} // namespace quenmark
