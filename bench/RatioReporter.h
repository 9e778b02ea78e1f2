#pragma once

#include <string>

namespace quenmark::bench {

// Declares that benchmark `subject` is judged against `baseline`; after the
// run each pair prints "ratio subject / baseline = x (target <= t)".
void CompareTo(const std::string& subject, const std::string& baseline, double target);

} // namespace quenmark::bench
