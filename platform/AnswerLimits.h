#pragma once

#include <cstddef>

namespace quenmark {

// Rows of one search answer that are kept, whichever service sent it; rows
// past this are dropped where the answer is read, so no copy of the answer,
// its page or its rows grows with what a server chooses to send.
constexpr std::size_t kMaxAnswerRows = 500;

} // namespace quenmark
