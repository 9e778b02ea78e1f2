#pragma once

#include "platform/AnswerLimits.h"

#include <chrono>
#include <cstddef>

namespace quenmark {

// Caps on what the REST service may send; past any of them a call fails like
// any other failure, so memory stays bounded whatever arrives.
// A body, decoded: a subtitle file (as api/Limits.h caps one) or an answer.
constexpr std::size_t kMaxRestBodyBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxRestHeaderBytes = 1024 * 1024; // all header lines
// The service's page: per_page is always 50. A search asks for no more pages
// than the row cap (kMaxAnswerRows) needs at that size.
constexpr std::size_t kRestPageSize = 50;
constexpr int kMaxRestPages =
    static_cast<int>((kMaxAnswerRows + kRestPageSize - 1) / kRestPageSize);

// A JSON answer is read only up to these: a page of 50 subtitles is about
// 100 KB, 6 levels deep and 5,000 values, while a tree built from the
// decoded bytes alone can take many times their size.
constexpr std::size_t kMaxRestJsonBytes = 4 * 1024 * 1024; // decoded
constexpr std::size_t kMaxRestJsonDepth = 32;
constexpr std::size_t kMaxRestJsonValues = 100000;
// One member of a row (a release name, a file name): each row copies the
// subtitle's members, so their length is what a row may cost.
constexpr std::size_t kMaxRestMemberBytes = 1024;

// A session token: a real one is under a kilobyte.
constexpr std::size_t kMaxRestTokenBytes = 8 * 1024;

// A connection that sends nothing for this long fails the call.
constexpr std::chrono::milliseconds kRestSilenceTimeOut = std::chrono::minutes(3);
// Name resolution, TCP connect and TLS handshake together.
constexpr std::chrono::milliseconds kRestConnectTimeOut = std::chrono::seconds(30);
// No request lasts longer than this, whatever trickles in; and one that
// brings fewer than kRestLowSpeedBytes a second for kRestLowSpeedTime fails
// (a slow network still passes; a server sending a byte every few seconds
// does not).
constexpr std::chrono::milliseconds kRestTotalTimeOut = std::chrono::minutes(10);
constexpr long kRestLowSpeedBytes = 64;
constexpr std::chrono::seconds kRestLowSpeedTime = std::chrono::seconds(60);
// How long one wait lasts before the idle hook runs.
constexpr std::chrono::milliseconds kRestWaitSlice = std::chrono::milliseconds(50);

} // namespace quenmark
