#pragma once

#include "platform/FileChecks.h"

#include <cstdint>
#include <string>

namespace quenmark {

// Bytes read from each end of the file.
inline constexpr std::int64_t kHashChunk = 65536;

// The movie hash: the size plus the little-endian 64-bit words of the first and
// the last 64 KiB, as 16 lower-case hex digits. A name that is no file gives
// size 0 and an empty hash; a file that cannot be opened raises QuenmarkError.
void GetMovieHash(const std::string& fileName, std::int64_t& size, std::string& hash);

// The sum above over bytes already read: `head` is what a read from offset 0
// delivered and `tail` what a read from max(size - 64 KiB, 0) delivered, each
// at most 64 KiB. Kept apart from the file so every rule can be tested.
std::uint64_t MovieHashSum(std::int64_t size, const unsigned char* head, std::size_t headLen,
                           const unsigned char* tail, std::size_t tailLen);

std::string HashToHex(std::uint64_t value);

} // namespace quenmark
