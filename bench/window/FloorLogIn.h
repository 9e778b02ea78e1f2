#pragma once

// The cold-start floor's share of the start-up log-in: the exchanges the
// window's first tick makes (LogIn, then NoOperation for the session panel),
// each on a connection of its own, as HTTP/1.0 with the same head our client
// sends, read to the close and not parsed. No Qt, no code of the program.

#include <string>

namespace quenmark::bench {

// The exchanges the floor makes, for the harness to compare with the window's.
inline constexpr int kFloorLogInExchanges = 2;

// `endpoint` is "http://127.0.0.1:<port>/<path>" (loopback only); false, with
// `why` set, when it is not or an exchange fails or takes over 20 s.
bool FloorLogIn(const std::string& endpoint, std::string& why);

} // namespace quenmark::bench
