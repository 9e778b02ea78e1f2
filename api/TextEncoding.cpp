/*
 * Turns text of a named or unknown encoding into UTF-8. SubtitleToUtf8 settles the encoding by
 * trying a byte-order mark, then a strict UTF-8 check, then the name it was given, then ICU's
 * guess, and leaves the conversion itself to ToUtf8. That one runs iconv in a loop over a fixed
 * buffer and gathers the pieces in a string. Failures come back as an empty `text` with the reason
 * in `problem`.
 */
#include "api/TextEncoding.h"

#include "api/Limits.h"
#include "platform/TextRules.h"

#include <unicode/ucsdet.h>

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <memory>

namespace quenmark {

namespace {

// Owns one iconv descriptor. It cannot be copied, as two owners would close the same descriptor
// twice; after a failed open there is nothing to close.
class Converter {
public:
    explicit Converter(const std::string& from) : handle_(::iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (Ok())
            ::iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open's documented failure value is (iconv_t)-1.
    bool Ok() const {
        return handle_ != reinterpret_cast<iconv_t>(-1); // NOLINT(performance-no-int-to-ptr)
    }
    iconv_t Get() const { return handle_; }

private:
    iconv_t handle_;
};

bool IsUtf8Name(std::string_view name) {
    std::string lower;
    for (const char c : name)
        if (c != '-' && c != '_' && c != ' ')
            lower += LowerAsciiChar(c);
    return lower == "utf8";
}

// Reads one sequence per round: the lead byte gives its length, its first bits and the smallest
// code that length may hold. C3 A9 starts with 3, then (3 << 6) | 0x29 gives 0xE9, which is at
// least 0x80 and passes. An empty text is valid.
bool ValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t min = 0;
        if ((lead & 0xE0) == 0xC0)
            length = 2, min = 0x80, code = lead & 0x1FU;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, min = 0x800, code = lead & 0x0FU;
        else if ((lead & 0xF8) == 0xF0)
            length = 4, min = 0x10000, code = lead & 0x07U;
        else
            return false;
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3FU);
        }
        // Refuses overlong forms (C0 80 decodes to 0, below 0x80), codes past the end of Unicode
        // and UTF-16 surrogates.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// ICU's warnings are negative statuses and do not count as failures.
bool Failed(UErrorCode status) {
    return status > U_ZERO_ERROR;
}

struct DetectorClose {
    void operator()(UCharsetDetector* detector) const noexcept { ucsdet_close(detector); }
};

// ICU's best guess at the encoding of `bytes`; "" when it has none it trusts.
std::string DetectedEncoding(std::string_view bytes) {
    // A guess from the first 256 KiB is as good as one from the whole file.
    constexpr std::size_t kSample = 256 * 1024;
    constexpr std::int32_t kMinConfidence = 10;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UCharsetDetector, DetectorClose> detector(ucsdet_open(&status));
    if (Failed(status))
        return {};
    const std::string_view sample = bytes.substr(0, kSample);
    ucsdet_setText(detector.get(), sample.data(), static_cast<std::int32_t>(sample.size()),
                   &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (Failed(status) || match == nullptr)
        return {};
    const char* name = ucsdet_getName(match, &status);
    const std::int32_t confidence = ucsdet_getConfidence(match, &status);
    if (Failed(status) || name == nullptr || confidence < kMinConfidence)
        return {};
    // The name belongs to ICU; it is copied into the returned string before the detector closes.
    return name;
}

} // namespace

Utf8Conversion SubtitleToUtf8(std::string_view bytes, std::string_view named) {
    const auto starts = [&](std::string_view mark) { return bytes.rfind(mark, 0) == 0; };
    // UTF-32's marks begin as UTF-16's do: looked at first.
    if (starts(std::string_view("\xFF\xFE\0\0", 4)))
        return ToUtf8(bytes.substr(4), "UTF-32LE");
    // The length is given because the literal holds NULs: read as a C string it would be an empty
    // mark, which every text starts with.
    if (starts(std::string_view("\0\0\xFE\xFF", 4)))
        return ToUtf8(bytes.substr(4), "UTF-32BE");
    if (starts("\xFF\xFE"))
        return ToUtf8(bytes.substr(2), "UTF-16LE");
    if (starts("\xFE\xFF"))
        return ToUtf8(bytes.substr(2), "UTF-16BE");
    // Tested ahead of `named`, so that text already in UTF-8 is not converted again under a wrong
    // name.
    if (ValidUtf8(bytes))
        return {std::string(bytes), {}};
    const std::string encoding = !named.empty() ? std::string(named) : DetectedEncoding(bytes);
    if (encoding.empty())
        return {std::nullopt, "its text encoding could not be told"};
    return ToUtf8(bytes, encoding);
}

Utf8Conversion ToUtf8(std::string_view bytes, std::string_view encoding) {
    if (encoding.empty() || IsUtf8Name(encoding))
        return {std::string(bytes), {}};
    // iconv_open takes a C string, so "CP1250" followed by a NUL and more would open CP1250.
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
            // Moves `in` and `inLeft` past what was converted, so the next round resumes there
            // after a full buffer.
            done = ::iconv(converter.Get(), &in, &inLeft, &outPtr, &outLeft);
        } else {
            // The end: any shift state back to the initial one.
            done = ::iconv(converter.Get(), nullptr, nullptr, &outPtr, &outLeft);
            flushed = true;
        }
        const bool failed = done == static_cast<std::size_t>(-1);
        // Read before the append, which may allocate and change errno.
        const int error = failed ? errno : 0;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (out.size() > kMaxSubtitleBytes)
            return {std::nullopt, "the subtitle is too large"};
        if (failed && error == E2BIG) {
            // The flush itself may have run out of room, so it has to be asked for again.
            flushed = false;
            continue;
        }
        if (failed)
            return {std::nullopt, "the subtitle is not valid " + std::string(encoding) + " text"};
        // Using up the input is not enough to end: the round after it flushes. Empty input goes
        // straight to the flush and gives an empty text.
        if (flushed)
            return {std::move(out), {}};
    }
}

} // namespace quenmark
