#pragma once

#include "workflow/FitStep.h"

#include <string>

namespace quenmark::cli {

// A fit's members in a JSON line: "verdict", "offset" (seconds), "speed",
// "splits", "score", "written" and "sentence", without the braces; the
// numbers are the mapping's only when the verdict is "fitted".
std::string FitJsonMembers(const FitReport& report);

} // namespace quenmark::cli
