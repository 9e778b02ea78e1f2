// An answer document through the two text stylesheets (log-in and limits).
#include "FuzzInput.h"

#include "platform/Errors.h"
#include "render/FieldList.h"
#include "render/Stylesheets.h"
#include "render/Transforms.h"
#include "render/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    // Both stylesheets are loaded once and kept in a static array, so the pointer to its first
    // element stays valid between inputs.
    static const XmlDocument* const stylesheets = [] {
        static XmlDocument xsl[2];
        LoadXmlText(xsl[0], TokenStatusXsl);
        LoadXmlText(xsl[1], DownloadLimitsXsl);
        return xsl;
    }();
    XmlDocument xml;
    LoadXmlText(xml, fuzz::AsText(data, size));
    for (int i = 0; i < 2; ++i) {
        FieldList fields;
        // Caught inside the loop, so an answer the first stylesheet fails on still reaches the
        // second.
        try {
            TransformToFields(xml, stylesheets[i], fields);
        } catch (const QuenmarkError&) {
        }
    }
    return 0;
}
