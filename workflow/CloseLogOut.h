#pragma once

#include <chrono>
#include <functional>

namespace quenmark {

class SubtitleService;

// The log-out as a program ends gives up after this long, so a service that
// does not answer cannot keep an invisible window or a finished command alive.
inline constexpr std::chrono::milliseconds kCloseLogOutTimeOut{3000};

// Logs the session out within `limit`: connecting and
// each silence are bounded by it, and past it the wait is given up as a
// whole, however the bytes trickle in. `events` runs while the call waits
// (the window's own events; empty for none). Every anti-freeze setting and
// its hook are put back afterwards, and then every wait still in progress
// further down (a handler that called the service before the close) is
// given up, so it returns at once with no answer. Raises nothing.
void LogOutAtClose(SubtitleService& service, const std::function<void()>& events,
                   std::chrono::milliseconds limit = kCloseLogOutTimeOut);

} // namespace quenmark
