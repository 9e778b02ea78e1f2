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

// Answers up to this size are kept whole when read: the service's 500 rows
// take about 3 MiB, a copy of this size is no burden, and every loader stops
// at the row cap by itself. Past it the text is cut, so a server cannot grow
// the copies with rows nobody will see. The cut reads every tag, which would
// cost more than the rest of an ordinary call.
constexpr std::size_t kAnswerBytesKeptWhole = 8 * 1024 * 1024;

// An answer as a call returns it: over kAnswerBytesKeptWhole, cut to
// kMaxAnswerRows rows; else as it is.
void CapLargeAnswerRows(std::string& answer);

} // namespace quenmark
