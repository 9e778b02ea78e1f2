#pragma once

#include <set>
#include <string>

namespace quenmark::test {

// The option names a text mentions: "--name" words, and "-o", each not
// glued to a word before it ("log-in" and "quenmark-cli" are no options).
std::set<std::string> OptionNames(const std::string& text);

// The text of a man page as it reads: "\-" a dash, font changes gone.
std::string ManPageText(const std::string& roff);

} // namespace quenmark::test
