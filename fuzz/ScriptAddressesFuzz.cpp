// Arbitrary pages through the scrubber of script addresses: it must finish,
// and what it gives back must be clean already (a second pass changes
// nothing), or some reading of the page left an address behind.
#include "FuzzInput.h"

#include "platform/ScriptAddresses.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    const std::string once = WithoutScriptAddresses(fuzz::AsText(data, size));
    fuzz::Check(WithoutScriptAddresses(once) == once, "a second pass changed the page");
    return 0;
}
