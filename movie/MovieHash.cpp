#include "movie/MovieHash.h"

#include "platform/Errors.h"
#include "platform/FileChecks.h"
#include "platform/FileDescriptor.h"
#include "platform/Utf.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quenmark {

namespace {

std::uint64_t LoadLittleEndian(const unsigned char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v); // one load, whatever the alignment
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i)
            swapped = (swapped << 8) | ((v >> (8 * i)) & 0xFF);
        v = swapped;
    }
    return v;
}

#ifdef __GNUC__
using Words16 = std::uint64_t __attribute__((vector_size(16)));
using Words32 = std::uint64_t __attribute__((vector_size(32)));
#else
using Words16 = std::uint64_t;
using Words32 = std::uint64_t;
#endif

// Four vectors of running sums let the additions overlap; wrapping makes the
// order free. `Words` is a vector as wide as the processor's variant below has.
template <typename Words>
[[gnu::always_inline]] inline std::uint64_t SumWords(const unsigned char* data, std::size_t len) {
    std::size_t i = 0;
    std::uint64_t sum = 0;
#ifdef __GNUC__
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::size_t kBytes = sizeof(Words);
        Words a{};
        Words b{};
        Words c{};
        Words d{};
        for (; i + 4 * kBytes <= len; i += 4 * kBytes) {
            // Filled by the copies; memcpy is the aliasing-safe unaligned load.
            Words w; // NOLINT(cppcoreguidelines-init-variables)
            Words x; // NOLINT(cppcoreguidelines-init-variables)
            Words y; // NOLINT(cppcoreguidelines-init-variables)
            Words z; // NOLINT(cppcoreguidelines-init-variables)
            std::memcpy(&w, data + i, kBytes);
            std::memcpy(&x, data + i + kBytes, kBytes);
            std::memcpy(&y, data + i + 2 * kBytes, kBytes);
            std::memcpy(&z, data + i + 3 * kBytes, kBytes);
            a += w;
            b += x;
            c += y;
            d += z;
        }
        const Words all = a + b + c + d;
        for (std::size_t lane = 0; lane < kBytes / 8; ++lane)
            sum += all[lane];
    }
#endif
    for (; i + 8 <= len; i += 8)
        sum += LoadLittleEndian(data + i);
    return sum;
}

#if defined(__x86_64__) && defined(__linux__)
// Chosen once by the processor: with AVX2 the sums of 128 KiB take half the
// time. (clang-tidy does not see calls through the processor's choice, hence
// the NOLINTs.)
// NOLINTNEXTLINE(clang-diagnostic-unused-function)
__attribute__((target("avx2"))) std::uint64_t SumAllWords(const unsigned char* data,
                                                          std::size_t len) {
    return SumWords<Words32>(data, len);
}
// NOLINTNEXTLINE(clang-diagnostic-unused-function)
__attribute__((target("default"))) std::uint64_t SumAllWords(const unsigned char* data,
                                                             std::size_t len) {
    return SumWords<Words16>(data, len);
}
#else
std::uint64_t SumAllWords(const unsigned char* data, std::size_t len) {
    return SumWords<Words16>(data, len);
}
#endif

// One pass: full words replace the whole buffer, a short last read only its
// first bytes; the buffer carries over from the previous pass.
std::uint64_t SumPass(std::array<unsigned char, 8>& word, const unsigned char* data,
                      std::size_t len) {
    const std::size_t whole = len - len % 8;
    std::uint64_t sum = SumAllWords(data, whole);
    if (whole > 0)
        std::memcpy(word.data(), data + whole - 8, 8);
    if (whole < len) {
        std::memcpy(word.data(), data + whole, len - whole);
        sum += LoadLittleEndian(word.data());
    }
    return sum;
}

#ifdef _WIN32
class OpenFile {
public:
    // A name that is no file leaves it closed; one that cannot be opened raises.
    explicit OpenFile(const std::string& name) {
        if (!FileExists(name))
            return;
        // No sharing: a file another program holds open cannot be hashed.
        handle_ = CreateFileW(reinterpret_cast<LPCWSTR>(Utf8ToUtf16(name).c_str()), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            char buffer[512] = {};
            FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, sizeof buffer, nullptr);
            std::string text(buffer);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            throw QuenmarkError("Cannot open file \"" + name + "\". " + text);
        }
    }
    ~OpenFile() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    std::int64_t Size() const {
        LARGE_INTEGER size{};
        return GetFileSizeEx(handle_, &size) ? size.QuadPart : 0;
    }
    std::size_t ReadAt(std::int64_t offset, unsigned char* buffer, std::size_t len) const {
        LARGE_INTEGER pos{};
        pos.QuadPart = offset;
        if (!SetFilePointerEx(handle_, pos, nullptr, FILE_BEGIN))
            return 0;
        std::size_t total = 0;
        while (total < len) {
            DWORD got = 0;
            if (!ReadFile(handle_, buffer + total, static_cast<DWORD>(len - total), &got,
                          nullptr) ||
                got == 0)
                break;
            total += got;
        }
        return total;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
#else
class OpenFile {
public:
    // A name that is no file leaves it closed; one that cannot be opened raises.
    // Opened first and checked after: a stat before the open walks the path
    // twice, which costs as much as the sums. Non-blocking, so a FIFO's open
    // does not wait for a writer (a regular file's reads ignore the flag).
    explicit OpenFile(const std::string& name) {
        if (name.empty())
            return;
        do {
            fd_.Reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        } while (!fd_ && errno == EINTR);
        if (!fd_) {
            const int error = errno;
            // Whether it is a file decides, not why the open failed.
            if (FileExists(name))
                throw QuenmarkError("Cannot open file \"" + name + "\". " + std::strerror(error));
            return;
        }
        struct stat st {};
        if (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            fd_.Reset();
            return;
        }
        size_ = static_cast<std::int64_t>(st.st_size);
    }

    bool IsOpen() const { return fd_.Valid(); }
    std::int64_t Size() const { return size_; }
    // A failing read ends the data like the end of the file does.
    std::size_t ReadAt(std::int64_t offset, unsigned char* buffer, std::size_t len) const {
        std::size_t total = 0;
        while (total < len) {
            const ssize_t got =
                ::pread(fd_.Get(), buffer + total, len - total,
                        static_cast<off_t>(offset + static_cast<std::int64_t>(total)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            total += static_cast<std::size_t>(got);
        }
        return total;
    }

private:
    FileDescriptor fd_;
    std::int64_t size_ = 0;
};
#endif

} // namespace

std::uint64_t MovieHashSum(std::int64_t size, const unsigned char* head, std::size_t headLen,
                           const unsigned char* tail, std::size_t tailLen) {
    // Both passes share this word, so the head must be summed before the tail. It starts as zeros,
    // which pad a file shorter than 8 bytes.
    std::array<unsigned char, 8> word{};
    auto sum = static_cast<std::uint64_t>(size);
    sum += SumPass(word, head, headLen);
    sum += SumPass(word, tail, tailLen);
    return sum;
}

std::string HashToHex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    // Fills from the right, lowest four bits first, so leading zeros stay and the length is always
    // 16.
    for (int i = 15; i >= 0; --i, value >>= 4)
        hex[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return hex;
}

void GetMovieHash(const std::string& fileName, std::int64_t& size, std::string& hash) {
    const OpenFile file(fileName);
    if (!file.IsOpen()) {
        size = 0;
        hash.clear();
        return;
    }
    const std::int64_t fileSize = file.Size();
    // Filled by the reads; zeroing 128 KiB first would show in the hash's time.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
    std::array<unsigned char, 2 * kHashChunk> buffer;
    unsigned char* head = buffer.data();
    unsigned char* tail = buffer.data() + kHashChunk;
    const std::size_t headLen = file.ReadAt(0, head, kHashChunk);
    const std::int64_t tailOffset = fileSize - kHashChunk > 0 ? fileSize - kHashChunk : 0;
    std::size_t tailLen = 0;
    if (tailOffset == 0) {
        // Small files: the second pass reads the same bytes again.
        tail = head;
        tailLen = headLen;
    } else {
        tailLen = file.ReadAt(tailOffset, tail, kHashChunk);
    }
    size = fileSize;
    hash = HashToHex(MovieHashSum(fileSize, head, headLen, tail, tailLen));
}

} // namespace quenmark
