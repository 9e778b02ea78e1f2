/*
 * Tests the movie hash at three levels: whole files through GetMovieHash, the bare sum through
 * MovieHashSum, and the hex text through HashToHex. The hash is the file's size plus the
 * little-endian 64-bit words of its first and last 64 KiB, wrapping at 2^64. GetMovieHash answers
 * through two reference arguments, so some tests preset these with wrong values to see them
 * overwritten. PlainSum is the slow reference that the fast sum must equal.
 */
#include "movie/MovieHash.h"

#include "platform/Errors.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quenmark {
namespace {

struct HashCase {
    const char* name;
    // A std::string and not a C string, since several contents hold zero bytes.
    std::string bytes;
    const char* expected;
};

// Ten bytes make one whole word and two bytes over, which brings in the rule for a short last
// word.
std::string Bytes01To0A() {
    std::string s;
    for (char c = 1; c <= 10; ++c)
        s.push_back(c);
    return s;
}

TEST(MovieHash, KnownFiles) {
    test::TempDir dir;
    // A file under 64 KiB lies in both windows, so its words count twice. "abc" is the word
    // 0x636261: doubled it is 0xc6c4c2, and the size 3 makes 0xc6c4c5. In "ten" the short last
    // word is 09 0A followed by bytes 03 to 08 of the word before. In "ff" each window adds -1, so
    // 8 - 2 gives 6.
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
    // The windows cover bytes 0 to 65535 and 134464 to 199999, so this whole range lies between
    // them.
    for (std::size_t i = 70000; i <= 130000; ++i)
        b[i] = static_cast<char>(i);
    std::int64_t sizeA = 0, sizeB = 0;
    std::string hashA, hashB;
    GetMovieHash(dir.Write("a", a).string(), sizeA, hashA);
    GetMovieHash(dir.Write("b", b).string(), sizeB, hashB);
    EXPECT_EQ(hashA, hashB);
    // The very last byte is inside the tail window, so now the hash must change.
    b[199999] = 0;
    GetMovieHash(dir.Write("b", b).string(), sizeB, hashB);
    EXPECT_NE(hashA, hashB);
}

TEST(MovieHash, OverlappingWindowsCountTwice) {
    // 65544 bytes: the second pass starts at offset 8, so bytes 8..65535 count twice.
    std::string data(65544, '\0');
    // Byte 8 is the lowest byte of a word in both windows, so it adds 1 in each.
    data[8] = 1;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    EXPECT_EQ(MovieHashSum(65544, p, 65536, p + 8, 65536), 65544u + 2u);
}

TEST(MovieHash, MissingFileOrFolderGivesNothing) {
    test::TempDir dir;
    std::vector<std::string> names{(dir.Path() / "none.avi").string(), dir.Path().string()};
#ifndef _WIN32
    // A FIFO with no writer: opened to look at, it must not wait for one.
    const auto fifo = dir.Path() / "pipe.mkv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    names.push_back(fifo.string());
#endif
    for (const auto& name : names) {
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
        // The file becomes a hole that reads as zeros and takes almost no disk space.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        // The size divides by 8, so the last byte is the top byte of the last word. It lies in the
        // tail window only and counts once.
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

// Word by word, as the hash is defined: the vector sums and the words after
// them must give the same for every length and start.
std::uint64_t PlainSum(const unsigned char* p, std::size_t len) {
    std::uint64_t sum = 0;
    // Adding each byte shifted to its place equals adding whole little-endian words, carries
    // included.
    for (std::size_t i = 0; i < len; ++i)
        sum += static_cast<std::uint64_t>(p[i]) << (8 * (i % 8));
    return sum;
}

TEST(MovieHash, SumsMatchTheWordByWordSum) {
    // The spare 64 bytes leave room for the longest length at the largest start, 13 + 65536.
    std::vector<unsigned char> data(65536 + 64);
    // A fixed start value gives the same bytes on each run, so a failure can be repeated.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (auto& byte : data) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        byte = static_cast<unsigned char>(state >> 56);
    }
    for (const std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{13}}) {
        for (const std::size_t len :
             {std::size_t{0}, std::size_t{8}, std::size_t{127}, std::size_t{128}, std::size_t{136},
              std::size_t{1000}, std::size_t{65535}, std::size_t{65536}}) {
            const unsigned char* p = data.data() + start;
            // For length 127, whole is 120: the last word takes bytes 120 to 126, then byte 119
            // from the word before.
            const std::size_t whole = len - len % 8;
            // A short last word keeps the rest of the word before it (zeros when none).
            unsigned char last[8] = {};
            for (std::size_t k = 0; k < 8 && whole < len; ++k)
                last[k] = k < len - whole ? p[whole + k] : whole > 0 ? p[whole - 8 + k] : 0;
            const std::uint64_t expected =
                PlainSum(p, whole) + (whole < len ? PlainSum(last, 8) : 0);
            // Size 0 and an empty second window leave just the sum of the first.
            EXPECT_EQ(MovieHashSum(0, p, len, p, 0), expected)
                << "start " << start << ", length " << len;
        }
    }
}

TEST(MovieHash, HexIsUnsignedAndPadded) {
    EXPECT_EQ(HashToHex(0), "0000000000000000");
    // The top bit is set, so a signed conversion would show here.
    EXPECT_EQ(HashToHex(0xFEDCBA9876543210ULL), "fedcba9876543210");
}

} // namespace
} // namespace quenmark
