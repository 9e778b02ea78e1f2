// Comma-text splitting on arbitrary bytes.
#include "FuzzInput.h"

#include "platform/TextRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    const std::string_view text = fuzz::AsText(data, size);
    std::size_t total = 0;
    for (const auto& entry : SplitCommaText(text))
        total += entry.size();
    // Splitting only drops separators and quotes; it never makes text up.
    fuzz::Check(total <= text.size(), "entries longer than their text");
    const std::string trimmed = Trimmed(text);
    fuzz::Check(trimmed.size() <= text.size(), "trimming grew the text");
    fuzz::Check(LowerAscii(text).size() == text.size(), "lowering changed the length");
    return 0;
}
