#pragma once

// The search answers the render benchmarks read, as a call returns them: one
// over kAnswerBytesKeptWhole comes cut to the row cap, which is what the
// program renders of it.

#include "api/AnswerRows.h"
#include "tests/service/XmlRpcFake.h"

#include <cstddef>
#include <map>
#include <string>

namespace quenmark::bench {

inline const std::string& AnswerAsCalled(std::size_t results) {
    static std::map<std::size_t, std::string> answers;
    auto& answer = answers[results];
    if (answer.empty()) {
        answer = quenmark::test::MakeSearchAnswer(results);
        CapLargeAnswerRows(answer);
    }
    return answer;
}

} // namespace quenmark::bench
