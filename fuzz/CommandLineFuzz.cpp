// Walks a zero-terminated wide command line built from the input's byte
// pairs, argument by argument, as the start-up code does.
#include "FuzzInput.h"

#include "movie/CommandLine.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    std::u16string line(size / 2, u'\0');
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const char16_t* const begin = line.c_str();
    const char16_t* const end = begin + line.size(); // the terminating zero
    const char16_t* p = begin;
    std::u16string arg;
    std::size_t taken = 0;
    for (std::size_t n = 0; n <= line.size() + 1; ++n) {
        const char16_t* next = NextCommandLineArgW(p, arg);
        fuzz::Check(next >= p && next <= end, "scan left the line");
        fuzz::Check(arg.find(u'\0') == std::u16string::npos, "argument holds a zero");
        if (arg.empty())
            return 0;
        fuzz::Check(next > p, "no progress on a non-empty argument");
        taken += arg.size();
        fuzz::Check(taken <= line.size(), "arguments longer than the line");
        NarrowForm(arg);
        p = next;
    }
    fuzz::Fail("more arguments than characters");
}
