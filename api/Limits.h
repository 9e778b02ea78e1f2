#pragma once

#include <cstddef>

namespace quenmark {

// Caps on what the service may send; past any of them a call fails like any
// other failure, so memory stays bounded whatever arrives.
constexpr std::size_t kMaxLineChars = 16384;              // status, header or chunk line
constexpr std::size_t kMaxHeaderBlockBytes = 1024 * 1024; // all header lines of a response
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;   // the received body
constexpr std::size_t kMaxDecompressedBytes = 64 * 1024 * 1024;

// Downloads: a subtitle file is text of a few hundred kilobytes.
constexpr std::size_t kMaxSubtitleBytes = 16 * 1024 * 1024; // one subtitle, decoded
constexpr std::size_t kMaxZipEntries = 1000;                // entries of one archive
constexpr std::size_t kMaxZipBytes = 32 * 1024 * 1024;      // the archive itself

// While the body of a failing response is read and discarded, each wait for
// data ends after this long.
constexpr int kDrainWaitMs = 2000;

// Once an answer has begun, fewer bytes than this a second, over the
// anti-freeze's ReadTimeOut, fail the call, as the REST transport's
// low-speed limit does: a server sending a byte a minute is not silent, but
// no answer comes of it.
constexpr std::size_t kLowSpeedBytesPerSecond = 64;

} // namespace quenmark
