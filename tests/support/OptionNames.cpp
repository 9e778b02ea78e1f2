/*
 * Scans plain text from left to right for option names, and strips the escapes from roff source so
 * the same scan can read a man page.
 */
#include "tests/support/OptionNames.h"

namespace quenmark::test {

namespace {

bool WordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

std::set<std::string> OptionNames(const std::string& text) {
    std::set<std::string> names;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '-' || (i > 0 && WordChar(text[i - 1])))
            continue;
        std::size_t end = i + 1;
        if (text[end] == '-')
            ++end;
        const std::size_t letters = end;
        while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-'))
            ++end;
        std::string name = text.substr(i, end - i);
        // Dashes at the end are punctuation: "--name-" gives "--name", and a bare "--" shrinks to
        // nothing.
        while (!name.empty() && name.back() == '-')
            name.pop_back();
        if (name == "-o" || (letters == i + 2 && name.size() > 2))
            names.insert(name);
        // The loop's own ++i then steps over text[end] as well; nothing is lost, because the scan
        // above stopped on a character that is no dash.
        i = end;
    }
    return names;
}

std::string ManPageText(const std::string& roff) {
    std::string text;
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') {
            text += '-';
            ++i;
        } else if (roff[i] == '\\' && i + 2 < roff.size() && roff[i + 1] == 'f') {
            i += 2; // \fB, \fI, \fR
        } else {
            text += roff[i];
        }
    }
    return text;
}

} // namespace quenmark::test
