#pragma once

#include <cstddef>

namespace quenmark {

// Caps on what the service may send; past any of them a call fails like any
// other failure, so memory stays bounded whatever arrives.
constexpr std::size_t kMaxLineChars = 16384;              // status, header or chunk line
constexpr std::size_t kMaxHeaderBlockBytes = 1024 * 1024; // all header lines of a response
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;   // the received body
constexpr std::size_t kMaxDecompressedBytes = 64 * 1024 * 1024;

// The caps above as options of one reader (tests use small ones).
struct HttpLimits {
    std::size_t lineChars = kMaxLineChars;
    std::size_t headerBlockBytes = kMaxHeaderBlockBytes;
    std::size_t bodyBytes = kMaxBodyBytes;
    std::size_t decompressedBytes = kMaxDecompressedBytes;
};

// While the body of a failing response is read and discarded, each wait for
// data ends after this long.
constexpr int kDrainWaitMs = 2000;

// How long one XML-RPC exchange may take. Options of the service instance
// (XmlRpcServiceOptions), today's values by default.
struct XmlRpcTimeOuts {
    // Resolving and connecting together, and the TLS handshake, each.
    int connectMs = 120 * 1000;
    // A connection silent this long fails the call: a half-open connection
    // (a network change, a suspend, a server that never answers) must not
    // leave a search pending until restart. The REST transport's low-speed
    // limit ends a silent call after as long.
    int readMs = 60 * 1000;
    // An answer not whole this long after the request was sent fails,
    // however the bytes trickle in.
    int callMs = 10 * 60 * 1000;
    // While the body of a failing response is discarded, a wait for data
    // longer than this ends the call.
    int drainMs = kDrainWaitMs;
};

// Downloads: a subtitle file is text of a few hundred kilobytes.
constexpr std::size_t kMaxSubtitleBytes = 16 * 1024 * 1024; // one subtitle, decoded
constexpr std::size_t kMaxZipEntries = 1000;                // entries of one archive
constexpr std::size_t kMaxZipBytes = 32 * 1024 * 1024;      // the archive itself

// Once an answer has begun, fewer bytes than this a second, over the
// read time-out, fail the call, as the REST transport's
// low-speed limit does: a server sending a byte a minute is not silent, but
// no answer comes of it.
constexpr std::size_t kLowSpeedBytesPerSecond = 64;

} // namespace quenmark
