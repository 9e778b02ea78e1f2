#pragma once

#include "api/Limits.h"
#include "platform/Errors.h"

#include <string>
#include <string_view>

namespace quenmark {

// A gzip body that breaks one of the decoder's rules.
class DecompressionError : public QuenmarkError {
public:
    using QuenmarkError::QuenmarkError;
};

// A gzip body that would decode past its cap.
class DecompressedTooLarge : public DecompressionError {
public:
    using DecompressionError::DecompressionError;
};

// Decodes one gzip body: header checked, optional fields walked within the
// area before the 8-byte trailer, raw inflate up to the end of the deflate
// stream (later bytes ignored), CRC-32 and length checked against the last
// eight bytes. Output over `maxBytes` is refused. Throws
// DecompressionError on any violation.
std::string GunzipString(std::string_view body, std::size_t maxBytes = kMaxDecompressedBytes);

} // namespace quenmark
