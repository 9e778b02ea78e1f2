#pragma once

#include "platform/Utf.h"

#include <functional>
#include <string>

namespace quenmark {

// Characters in a name buffer, the terminating zero included.
inline constexpr std::size_t kNameBufferChars = 261;

// Reads the next argument of a zero-terminated wide command line starting at
// `p`: separators are codes 1 to 32, double quotes switch quoted runs on and
// off and are never taken, there is no escape character. Returns the position
// where the scan stopped; an empty argument means the line has ended.
const char16_t* NextCommandLineArgW(const char16_t* p, std::u16string& arg);

// Remembers the process's own arguments (used where there is no wide command
// line of the system to read).
void SetProcessArguments(int argc, char** argv);

// Argument `index` (0 is the program) in wide form; empty when there are fewer.
std::u16string WideParamStr(int index);

// Argument `index` as UTF-8 (on Linux the argument bytes untouched).
std::string GetFileArgument(int index);

// The name-buffer step shared by arguments and drops: a name that fits the
// buffer and whose narrow form names nothing is replaced by its short form;
// a longer name is taken unchanged. Both platform calls are passed in so the
// rule is the same everywhere and testable.
std::u16string
ApplyShortPathFallback(std::u16string name,
                       const std::function<bool(const std::string&)>& narrowExists,
                       const std::function<std::u16string(const std::u16string&)>& shortPath);

// Narrow form: up to the first zero character, at most one buffer long.
std::string NarrowForm(const std::u16string& wide);

} // namespace quenmark
