#pragma once

#include "render/FieldList.h"
#include "render/XmlDocument.h"

#include <filesystem>
#include <string>

namespace quenmark {

// The user's own results stylesheet, looked for beside the executable.
inline constexpr const char* kUserResultsStylesheet = "result.xsl";

// Applies `xsl` to `xml` and replaces `fields` with the comma-text entries of
// the output, trimmed of codes 0 to 32 at both ends (UTF-8, the system code
// page here). An empty `xml` transforms as a document without a root.
// A stylesheet that does not compile or a transform that fails raises
// QuenmarkError carrying the engine's message; `fields` is then unchanged.
void TransformToFields(const XmlDocument& xml, const XmlDocument& xsl, FieldList& fields);

// Applies `xsl` to `xml` and returns the output bytes exactly as serialised
// in the stylesheet's declared output encoding (the page handed to the
// browser). Raises like TransformToFields.
std::string TransformToStream(const XmlDocument& xml, const XmlDocument& xsl);

// Loads `configDir`/result.xsl into `xsl` when a regular file of that name
// exists at this moment, else the built-in ResultsPageXsl. Decided afresh at
// every call. Raises nothing: an unreadable or malformed file leaves `xsl`
// empty, and the transform that follows raises.
void LoadResultsStylesheet(XmlDocument& xsl, const std::filesystem::path& configDir);

} // namespace quenmark
