// Profile lookups: the input is "section\0key\0ini text".
#include "FuzzInput.h"

#include "platform/IniFile.h"
#include "platform/TextRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    // Each NextField call shortens `rest`, so the section must be cut before the key; what remains
    // is the ini text.
    std::string_view rest = fuzz::AsText(data, size);
    const std::string_view section = fuzz::NextField(rest);
    const std::string_view key = fuzz::NextField(rest);
    const auto value = FindProfileString(rest, section, key);
    if (value) {
        fuzz::Check(value->size() <= kMaxProfileValue, "value over the cap");
        fuzz::Check(value->find('\n') == std::string::npos, "value spans lines");
        // Asking with both defaults exposes a fallback: the answers can differ only if the default
        // was used, which a number must not cause.
        const bool a = ProfileValueAsBool(*value, false);
        const bool b = ProfileValueAsBool(*value, true);
        fuzz::Check(a == b || !TryStrToInt(*value), "a number fell back to the default");
    }
    // Also tries the whole remaining text as a value, whether or not the lookup found one.
    ProfileValueAsBool(rest, true);
    return 0;
}
