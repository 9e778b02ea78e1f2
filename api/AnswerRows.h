#pragma once

#include <cstddef>
#include <string>

namespace quenmark {

// Cuts a search answer down to its first `maxRows` rows: every element and
// text after the `maxRows`-th value of methodResponse/params/param/value/
// struct/member/value/array/data is removed up to that data's end tag; the
// rest of the text stays byte for byte. Reads the markup only as far as
// needed to find the cut: a text it cannot follow (a document type, another
// encoding than an ASCII-compatible one, markup cut short or mismatched) is
// left as it is, and the loaders' own cap applies.
void CapAnswerRows(std::string& answer, std::size_t maxRows);

} // namespace quenmark
