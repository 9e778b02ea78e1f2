#pragma once

#include <chrono>
#include <cstddef>

namespace quenmark {

// Caps on what the REST service may send; past any of them a call fails like
// any other failure, so memory stays bounded whatever arrives.
constexpr std::size_t kMaxRestBodyBytes = 64 * 1024 * 1024; // decoded body
constexpr std::size_t kMaxRestHeaderBytes = 1024 * 1024;    // all header lines
constexpr std::size_t kMaxRestResults = 500;                // rows of one search answer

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
