/*
 * Pins down the movie hash: the file size plus the little-endian 64-bit words of the first and
 * last 64 KiB, added with wraparound and written as 16 hex digits. Small files with known sums fix
 * the arithmetic, larger ones fix which bytes count, and the rest cover missing, huge and
 * unreadable files. A missing file yields size 0 and an empty hash, while one that exists but
 * cannot be opened raises an error.
 */
#include "movie/MovieHash.h"

#include "platform/Errors.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quenmark {
namespace {

struct HashCase {
    const char* name;
    std::string bytes;
    const char* expected;
};

std::string Bytes01To0A() {
    std::string s;
    for (char c = 1; c <= 10; ++c)
        s.push_back(c);
    return s;
}

TEST(MovieHash, KnownFiles) {
    test::TempDir dir;
    // A file shorter than the window is read whole by both passes: "abc" is the word 0x636261,
    // twice that is 0xc6c4c2, and the size 3 makes c6c4c5. In "ten" the two leftover bytes replace
    // only the low bytes of the word before, giving 0x0807060504030a09. Eight 0xFF bytes count as
    // -1 per pass, so 8 - 2 = 6.
    const HashCase cases[] = {
        {"empty", "", "0000000000000000"},
        {"abc", "abc", "0000000000c6c4c5"},
        {"ten", Bytes01To0A(), "201c1814100c181e"},
        {"ff", std::string(8, '\xFF'), "0000000000000006"},
        {"zeros64k", std::string(65536, '\0'), "0000000000010000"},
        {"zeros128k", std::string(131072, '\0'), "0000000000020000"},
    };
    for (const auto& c : cases) {
        const auto path = dir.Write(c.name, c.bytes);
        std::int64_t size = -1;
        std::string hash;
        GetMovieHash(path.string(), size, hash);
        EXPECT_EQ(hash, c.expected) << c.name;
        EXPECT_EQ(size, static_cast<std::int64_t>(c.bytes.size())) << c.name;
    }
}

TEST(MovieHash, OnlyBothEndsCount) {
    test::TempDir dir;
    std::string a(200000, '\x11');
    std::string b = a;
    // The windows cover bytes 0 to 65535 and 134464 to 199999, so this change falls between them.
    for (std::size_t i = 70000; i <= 130000; ++i)
        b[i] = static_cast<char>(i);
    std::int64_t sizeA = 0, sizeB = 0;
    std::string hashA, hashB;
    GetMovieHash(dir.Write("a", a).string(), sizeA, hashA);
    GetMovieHash(dir.Write("b", b).string(), sizeB, hashB);
    EXPECT_EQ(hashA, hashB);
    b[199999] = 0;
    GetMovieHash(dir.Write("b", b).string(), sizeB, hashB);
    EXPECT_NE(hashA, hashB);
}

TEST(MovieHash, OverlappingWindowsCountTwice) {
    // 65544 bytes: the second pass starts at offset 8, so bytes 8..65535 count twice.
    std::string data(65544, '\0');
    data[8] = 1;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    EXPECT_EQ(MovieHashSum(65544, p, 65536, p + 8, 65536), 65544u + 2u);
}

TEST(MovieHash, MissingFileOrFolderGivesNothing) {
    test::TempDir dir;
    for (const auto& name : {(dir.Path() / "none.avi").string(), dir.Path().string()}) {
        // Start values that must be overwritten, so stale results cannot pass for an answer.
        std::int64_t size = 99;
        std::string hash = "x";
        GetMovieHash(name, size, hash);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(hash, "");
        EXPECT_FALSE(FileExists(name));
    }
}

#ifndef _WIN32
TEST(MovieHash, SparseFileOver4GiBKeepsItsFullSize) {
    test::TempDir dir;
    const auto path = dir.Path() / "big.mkv";
    const std::int64_t size = 5000000000LL;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        // The size is a multiple of 8, so this last byte is the top byte of the last word.
        ASSERT_EQ(::pwrite(fd, "\x01", 1, size - 1), 1);
        ::close(fd);
    }
    std::int64_t got = 0;
    std::string hash;
    GetMovieHash(path.string(), got, hash);
    EXPECT_EQ(got, size);
    // The size plus the last word, whose top byte is 1.
    EXPECT_EQ(hash, HashToHex(static_cast<std::uint64_t>(size) + (1ULL << 56)));
}

TEST(MovieHash, UnreadableFileRaisesWithTheReason) {
    // Root ignores the permission bits, so the open would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    test::TempDir dir;
    const auto path = dir.Write("locked.avi", "abc");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    std::int64_t size = 0;
    std::string hash;
    try {
        GetMovieHash(path.string(), size, hash);
        FAIL() << "no exception";
    } catch (const QuenmarkError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + path.string() + "\". Permission denied");
    }
}
#endif

TEST(MovieHash, HexIsUnsignedAndPadded) {
    EXPECT_EQ(HashToHex(0), "0000000000000000");
    EXPECT_EQ(HashToHex(0xFEDCBA9876543210ULL), "fedcba9876543210");
}

} // namespace
} // namespace quenmark
