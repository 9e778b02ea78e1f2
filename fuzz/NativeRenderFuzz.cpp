// Arbitrary answers through both renderers of the built-in stylesheets:
// any difference between the native output and libxslt's is a finding.
#include "FuzzInput.h"

#include "platform/Errors.h"
#include "render/NativeRender.h"

#include <cstdio>
#include <string>

namespace {

// Needs nothing of T but ==, so it serves pages, texts and field values alike; `what` names the
// output that differed.
template <typename T> void Same(const T& native, const T& xslt, const char* what) {
    if (!(native == xslt))
        quenmark::fuzz::Fail(what);
}

} // namespace

// Nothing is caught here, so an exception from either renderer ends the run just as a difference
// does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    const std::string_view answer = fuzz::AsText(data, size);
    constexpr auto kNative = ResultsRenderer::Native;
    constexpr auto kXslt = ResultsRenderer::Xslt;
    // Both calls get the same bytes and differ in the renderer alone, so a mismatch comes from the
    // rendering.
    Same(RenderBuiltInResultsPage(answer, kNative), RenderBuiltInResultsPage(answer, kXslt),
         "results page");
    Same(RenderBuiltInResultsText(answer, kNative), RenderBuiltInResultsText(answer, kXslt),
         "results text");
    // The field readers are compared through Values(), which covers what was read rather than page
    // text.
    Same(ReadTokenStatusFields(answer, kNative).Values(),
         ReadTokenStatusFields(answer, kXslt).Values(), "token and status fields");
    Same(ReadDownloadLimitsFields(answer, kNative).Values(),
         ReadDownloadLimitsFields(answer, kXslt).Values(), "download limit fields");
    return 0;
}
