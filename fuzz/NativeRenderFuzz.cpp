// Arbitrary answers through both renderers of the built-in stylesheets:
// any difference between the native output and libxslt's is a finding. The
// typed rows must be the same rows whichever members are read.
#include "FuzzInput.h"

#include "platform/AnswerLimits.h"
#include "platform/Errors.h"
#include "render/NativeRender.h"
#include "render/ResultRows.h"

#include <cstdio>
#include <string>

namespace {

// Both arguments must have the same type, and only its equality is used. A difference aborts the
// run, naming the output that differed.
template <typename T> void Same(const T& native, const T& xslt, const char* what) {
    if (!(native == xslt))
        quenmark::fuzz::Fail(what);
}

} // namespace

// Nothing is caught here, so an exception that escapes a reader or renderer ends the run as well.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    const std::string_view answer = fuzz::AsText(data, size);
    constexpr auto kNative = ResultsRenderer::Native;
    constexpr auto kXslt = ResultsRenderer::Xslt;
    Same(RenderBuiltInResultsPage(answer, kNative), RenderBuiltInResultsPage(answer, kXslt),
         "results page");
    Same(RenderBuiltInResultsText(answer, kNative), RenderBuiltInResultsText(answer, kXslt),
         "results text");
    Same(ReadTokenStatusFields(answer, kNative).Values(),
         ReadTokenStatusFields(answer, kXslt).Values(), "token and status fields");
    Same(ReadDownloadLimitsFields(answer, kNative).Values(),
         ReadDownloadLimitsFields(answer, kXslt).Values(), "download limit fields");
    const ResultRows every = ReadResultRows(answer);
    const ResultRows page = ReadResultRows(answer, kPageRowMembers);
    // The row counts must agree before the loop below, which uses one index for both lists.
    if (every.rows.size() != page.rows.size() || every.rows.size() > kMaxAnswerRows ||
        every.status != page.status)
        fuzz::Fail("typed rows");
    for (std::size_t i = 0; i < every.rows.size(); ++i)
        for (std::size_t bit = 0; bit < kRowMemberCount; ++bit) {
            const auto member = static_cast<RowMember>(bit);
            // Bit n of the mask stands for the member with value n, so a mask of binary 101 would
            // compare members 0 and 2. Members outside the mask are not compared, as the second
            // read did not ask for them.
            if ((kPageRowMembers >> bit & 1u) != 0 && every.rows[i][member] != page.rows[i][member])
                fuzz::Fail("typed row members");
        }
    return 0;
}
