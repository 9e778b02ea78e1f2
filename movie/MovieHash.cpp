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
    std::memcpy(&v, p, sizeof v); // one load; the compiler vectorises the sums
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i)
            swapped = (swapped << 8) | ((v >> (8 * i)) & 0xFF);
        v = swapped;
    }
    return v;
}

// One pass: full words replace the whole buffer, a short last read only its
// first bytes; the buffer carries over from the previous pass.
std::uint64_t SumPass(std::array<unsigned char, 8>& word, const unsigned char* data,
                      std::size_t len) {
    // Four running sums let the additions overlap; wrapping makes the order free.
    std::uint64_t lanes[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 32 <= len; i += 32)
        for (std::size_t lane = 0; lane < 4; ++lane)
            lanes[lane] += LoadLittleEndian(data + i + 8 * lane);
    std::uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i + 8 <= len; i += 8)
        sum += LoadLittleEndian(data + i);
    if (i > 0)
        std::memcpy(word.data(), data + i - 8, 8);
    if (i < len) {
        std::memcpy(word.data(), data + i, len - i);
        sum += LoadLittleEndian(word.data());
    }
    return sum;
}

#ifdef _WIN32
class OpenFile {
public:
    explicit OpenFile(const std::string& name) {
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
    ~OpenFile() { CloseHandle(handle_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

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
    explicit OpenFile(const std::string& name) {
        do {
            fd_.Reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        } while (!fd_ && errno == EINTR);
        if (!fd_)
            throw QuenmarkError("Cannot open file \"" + name + "\". " + std::strerror(errno));
    }

    std::int64_t Size() const {
        const off_t end = ::lseek(fd_.Get(), 0, SEEK_END);
        return end < 0 ? 0 : static_cast<std::int64_t>(end);
    }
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
};
#endif

} // namespace

std::uint64_t MovieHashSum(std::int64_t size, const unsigned char* head, std::size_t headLen,
                           const unsigned char* tail, std::size_t tailLen) {
    std::array<unsigned char, 8> word{};
    auto sum = static_cast<std::uint64_t>(size);
    sum += SumPass(word, head, headLen);
    sum += SumPass(word, tail, tailLen);
    return sum;
}

std::string HashToHex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        hex[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    return hex;
}

void GetMovieHash(const std::string& fileName, std::int64_t& size, std::string& hash) {
    if (!FileExists(fileName)) {
        size = 0;
        hash.clear();
        return;
    }
    const OpenFile file(fileName);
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
