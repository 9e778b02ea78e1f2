// An answer document through the results page stylesheet.
#include "FuzzInput.h"

#include "platform/Errors.h"
#include "render/Stylesheets.h"
#include "render/Transforms.h"
#include "render/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    // Parsed on the first call and shared by later ones, so each input costs one parse of its own
    // document.
    static const XmlDocument& stylesheet = []() -> const XmlDocument& {
        static XmlDocument xsl;
        LoadXmlText(xsl, ResultsPageXsl);
        return xsl;
    }();
    XmlDocument xml;
    // Outside the try block: an exception while loading counts as a finding, whereas the transform
    // may throw QuenmarkError.
    LoadXmlText(xml, fuzz::AsText(data, size));
    try {
        const std::string page = TransformToStream(xml, stylesheet);
        fuzz::Check(!page.empty(), "empty page");
    } catch (const QuenmarkError&) {
    }
    return 0;
}
