/*
 * Turns the process's arguments into file names. On Windows WideParamStr scans the system's
 * command line with NextCommandLineArgW and GetFileArgument converts its result to UTF-8.
 * Elsewhere both read the list kept by SetProcessArguments, so until that call every index gives
 * an empty string. WideParamStr hands its result to ApplyShortPathFallback, which tests the name
 * in the form NarrowForm gives it.
 */
#include "movie/CommandLine.h"

#include "platform/Utf.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace quenmark {

namespace {

std::vector<std::string>& ProcessArguments() {
    static std::vector<std::string> args;
    return args;
}

bool NarrowNameExists(const std::string& name) {
#ifdef _WIN32
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
#endif
}

std::u16string ShortPathOf(const std::u16string& name) {
#ifdef _WIN32
    std::u16string buffer(kNameBufferChars, u'\0');
    // ApplyShortPathFallback passes only names shorter than kNameBufferChars, so the replacement
    // keeps the buffer's length and leaves a zero after the name.
    buffer.replace(0, name.size(), name);
    GetShortPathNameW(reinterpret_cast<LPCWSTR>(buffer.c_str()),
                      reinterpret_cast<LPWSTR>(buffer.data()), kNameBufferChars - 1);
    return buffer.substr(0, buffer.find(u'\0'));
#else
    return name; // no short names here
#endif
}

} // namespace

const char16_t* NextCommandLineArgW(const char16_t* p, std::u16string& arg) {
    arg.clear();
    for (;;) {
        while (*p != 0 && *p <= 32)
            ++p;
        // An empty pair of quotes in front of an argument is skipped like a separator, because an
        // empty argument would read as the end of the line.
        if (p[0] == u'"' && p[1] == u'"')
            p += 2;
        else
            break;
    }
    // The text "a b"c d gives the argument a bc and stops at the blank before d. A quote left open
    // runs to the terminating zero.
    while (*p > 32) {
        if (*p == u'"') {
            ++p;
            while (*p != 0 && *p != u'"')
                arg.push_back(*p++);
            if (*p == u'"')
                ++p;
        } else {
            arg.push_back(*p++);
        }
    }
    return p;
}

void SetProcessArguments(int argc, char** argv) {
    auto& args = ProcessArguments();
    args.assign(argv, argv + argc);
}

std::u16string
ApplyShortPathFallback(std::u16string name,
                       const std::function<bool(const std::string&)>& narrowExists,
                       const std::function<std::u16string(const std::u16string&)>& shortPath) {
    // The terminating zero takes one place, so 260 characters is the longest name that still fits.
    if (name.size() >= kNameBufferChars)
        return name;
    if (!narrowExists(NarrowForm(name))) {
        std::u16string replaced = shortPath(name);
        // The call writes at most one buffer; keep what stands before its zero.
        replaced = replaced.substr(0, replaced.find(u'\0'));
        if (replaced.size() < kNameBufferChars)
            name = std::move(replaced);
    }
    return name;
}

std::u16string WideParamStr(int index) {
    std::u16string result;
#ifdef _WIN32
    if (index == 0) {
        wchar_t buffer[kNameBufferChars] = {};
        const DWORD n = GetModuleFileNameW(nullptr, buffer, kNameBufferChars);
        result.assign(reinterpret_cast<const char16_t*>(buffer), n);
    } else {
        const char16_t* p = reinterpret_cast<const char16_t*>(GetCommandLineW());
        for (;;) {
            p = NextCommandLineArgW(p, result);
            // For index 1 the first round reads the program name and lowers index to 0, and the
            // second reads the argument and stops. An empty result ends the loop early when there
            // are fewer arguments.
            if (index == 0 || result.empty())
                break;
            --index;
        }
    }
#else
    const auto& args = ProcessArguments();
    if (index >= 0 && static_cast<std::size_t>(index) < args.size())
        result = Utf8ToUtf16(args[static_cast<std::size_t>(index)]);
#endif
    return ApplyShortPathFallback(std::move(result), NarrowNameExists, ShortPathOf);
}

std::string GetFileArgument(int index) {
#ifdef _WIN32
    // UTF-8, as every name in the program: the file calls are the wide ones,
    // so a name the ANSI code page cannot spell still opens.
    std::u16string wide = WideParamStr(index);
    wide = wide.substr(0, wide.find(u'\0'));
    // Names too long for the short-path step come through it at full length, so the cut is made
    // here.
    if (wide.size() > kNameBufferChars)
        wide.resize(kNameBufferChars);
    return Utf16ToUtf8(wide);
#else
    // File names here are bytes: hand them on untouched, whatever their length.
    const auto& args = ProcessArguments();
    if (index < 0 || static_cast<std::size_t>(index) >= args.size())
        return {};
    return args[static_cast<std::size_t>(index)];
#endif
}

std::string NarrowForm(const std::u16string& wide) {
    std::u16string cut = wide.substr(0, wide.find(u'\0'));
    if (cut.size() > kNameBufferChars)
        cut.resize(kNameBufferChars);
#ifdef _WIN32
    // The first call only measures and the second fills. With the length given explicitly, no
    // terminating zero is counted in n.
    const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(cut.data()),
                                      static_cast<int>(cut.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWCH>(cut.data()),
                            static_cast<int>(cut.size()), out.data(), n, nullptr, nullptr);
    return out;
#else
    return Utf16ToUtf8(cut);
#endif
}

} // namespace quenmark
