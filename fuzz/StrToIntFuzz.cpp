// Integer conversion on arbitrary bytes; every value read must read back the
// same from its decimal and hexadecimal forms.
#include "FuzzInput.h"

#include "platform/TextRules.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    const auto value = TryStrToInt(fuzz::AsText(data, size));
    if (!value)
        return 0;
    fuzz::Check(TryStrToInt(std::to_string(*value)) == value, "decimal form reads differently");
    if (*value >= 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(*value));
        fuzz::Check(TryStrToInt(hex) == value, "hexadecimal form reads differently");
    }
    return 0;
}
