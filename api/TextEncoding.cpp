/*
 * Turns bytes in a named encoding into UTF-8 through iconv, one 16 KiB buffer at a time, and
 * returns either the text or a reason. An empty name or a spelling of UTF-8 returns the bytes
 * unchanged, without a validity or size check.
 */
#include "api/TextEncoding.h"

#include "api/Limits.h"

#include <cerrno>
#include <iconv.h>

namespace quenmark {

namespace {

// Owns the iconv handle; copying is deleted because two owners would close it twice.
class Converter {
public:
    explicit Converter(const std::string& from) : handle_(::iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (Ok())
            ::iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return handle_; }

private:
    iconv_t handle_;
};

// "UTF-8", "utf_8" and "Utf 8" all reduce to "utf8".
bool IsUtf8Name(std::string_view name) {
    std::string lower;
    for (const char c : name)
        if (c != '-' && c != '_' && c != ' ')
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "utf8";
}

} // namespace

Utf8Conversion ToUtf8(std::string_view bytes, std::string_view encoding) {
    if (encoding.empty() || IsUtf8Name(encoding))
        return {std::string(bytes), {}};
    // A NUL would cut the name short at c_str(), and iconv_open would look up a different one.
    if (encoding.size() > 64 || encoding.find('\0') != std::string_view::npos)
        return {std::nullopt, "an unknown text encoding"};
    const Converter converter{std::string(encoding)};
    if (!converter.Ok())
        return {std::nullopt, "the text encoding " + std::string(encoding) + " is unknown"};
    std::string out;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[16384];
    bool flushed = false;
    for (;;) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t done = 0;
        if (inLeft > 0) {
            done = ::iconv(converter.Get(), &in, &inLeft, &outPtr, &outLeft);
        } else {
            // The end: any shift state back to the initial one.
            done = ::iconv(converter.Get(), nullptr, nullptr, &outPtr, &outLeft);
            flushed = true;
        }
        const bool failed = done == static_cast<std::size_t>(-1);
        // Read at once, before the append below can change errno.
        const int error = failed ? errno : 0;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (out.size() > kMaxSubtitleBytes)
            return {std::nullopt, "the subtitle is too large"};
        // Only the buffer was full: iconv has advanced the input, so the loop goes on with an
        // empty buffer. Clearing flushed makes an interrupted flush run again.
        if (failed && error == E2BIG) {
            flushed = false;
            continue;
        }
        if (failed)
            return {std::nullopt, "the subtitle is not valid " + std::string(encoding) + " text"};
        if (flushed)
            return {std::move(out), {}};
    }
}

} // namespace quenmark
