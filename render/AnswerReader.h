#pragma once

#include "render/ResultRows.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark::detail {

// What the built-in stylesheets read from an answer, gathered in one
// streaming pass. Each value is the string value the stylesheet's value-of
// would give (all descendant text; "" when the member is missing).
enum class AnswerShape { TokenStatus, DownloadLimits, Results };

struct AnswerData {
    // The answer has a shape the reader does not follow exactly (a member
    // whose wanted name follows its value and another name, a text node of
    // megabytes): a caller that must write what libxslt writes uses the
    // engine instead. Never set for a failed load.
    bool needsEngine = false;
    // TokenStatus: one (token, status) per methodResponse/params/param/value/struct.
    std::vector<std::array<std::string, 2>> tokenStatus;
    // DownloadLimits: one per download_limits member, in column order.
    std::vector<std::array<std::string, 5>> limits;
    // Results: the rows in document order, and the status.
    ResultRows results;
};

// Parses `text` as LoadXmlText does (same parser, options, limits and
// refusal of document types; whitespace-only text dropped the same way),
// without building a tree. A failed load gives empty data, as the empty
// document gives. Results rows carry only `members`.
AnswerData ReadAnswer(std::string_view text, AnswerShape shape,
                      RowMembers members = kEveryRowMember);

} // namespace quenmark::detail
