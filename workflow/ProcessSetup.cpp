/*
 * Touches the XML engine's instance, then initialises libcurl, on construction.
 */
#include "workflow/ProcessSetup.h"

#include "render/XmlDocument.h"
#include "rest/CurlTransport.h"

namespace quenmark {

ProcessSetup::ProcessSetup() {
    XmlEngine::Instance();
    InitialiseCurl();
}

} // namespace quenmark
