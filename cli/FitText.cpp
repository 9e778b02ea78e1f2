/*
 * Turns one fit report into the members of a JSON object, without the braces, so that a caller can
 * put members of its own around them. Strings go through JsonQuoted and decimal numbers through
 * Number.
 */
#include "cli/FitText.h"

#include "cli/TerminalText.h"
#include "platform/JsonText.h"

#include <cstdio>

namespace quenmark::cli {

namespace {

std::string Number(double value, const char* format) {
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string FitJsonMembers(const FitReport& report) {
    const fit::FitOutcome& outcome = report.outcome;
    // Any verdict but Fitted gives the neutral mapping: offset 0.000, speed 1.000000 and 0 splits.
    // The score is printed whatever the verdict.
    const bool fitted = outcome.verdict == fit::Verdict::Fitted;
    return "\"verdict\":" + JsonQuoted(fit::VerdictText(outcome.verdict)) +
           ",\"offset\":" + Number(fitted ? outcome.offsetSeconds : 0.0, "%.3f") +
           ",\"speed\":" + Number(fitted ? outcome.speed : 1.0, "%.6f") +
           ",\"splits\":" + std::to_string(fitted ? outcome.splits : 0) +
           ",\"score\":" + Number(outcome.score, "%.4f") +
           ",\"written\":" + (report.written ? "true" : "false") +
           ",\"film\":" + (report.noFilm ? "false" : "true") +
           ",\"sentence\":" + JsonQuoted(TerminalText(FitOutcomeSentence(report)));
}

} // namespace quenmark::cli
