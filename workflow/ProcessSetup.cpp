#include "workflow/ProcessSetup.h"

#include "render/XmlDocument.h"

namespace quenmark {

ProcessSetup::ProcessSetup() {
    XmlEngine::Instance();
}

} // namespace quenmark
