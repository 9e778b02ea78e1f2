#pragma once

#include "render/FieldList.h"

#include <string>
#include <string_view>

namespace quenmark {

// Which renderer turns an answer into output with a built-in stylesheet.
// Native reads the answer in one streaming pass and writes the very bytes
// libxslt writes with that stylesheet; Xslt runs libxslt itself (kept for
// comparison). The user's own result.xsl always goes through libxslt.
enum class ResultsRenderer { Native, Xslt };

// The results page (ResultsPageXsl) for a SearchSubtitles answer: HTML,
// UTF-8. An answer that does not load renders as the empty document does.
std::string RenderBuiltInResultsPage(std::string_view response,
                                     ResultsRenderer renderer = ResultsRenderer::Native);

// The terminal's text list of the same rows (ResultsTextXsl).
std::string RenderBuiltInResultsText(std::string_view response,
                                     ResultsRenderer renderer = ResultsRenderer::Native);

// The fields TransformToFields gives with TokenStatusXsl ("token","status"
// per answer struct) and with DownloadLimitsXsl (five per download_limits
// member), comma text trimmed and split the same way.
FieldList ReadTokenStatusFields(std::string_view response,
                                ResultsRenderer renderer = ResultsRenderer::Native);
FieldList ReadDownloadLimitsFields(std::string_view response,
                                   ResultsRenderer renderer = ResultsRenderer::Native);

} // namespace quenmark
