#pragma once

// The one reader of http(s) addresses, for both services: the endpoints,
// the hosts that failures name, and the checks on where a redirect or a
// log-in's host may lead.

#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

// An http(s) address split at its origin.
struct WebAddress {
    std::string scheme; // "http" or "https", lower case
    std::string host;   // as written; an IPv6 literal keeps its brackets
    std::string port;   // as written; "" when none
    std::string rest;   // from the first "/", "?" or "#" on

    // "https://host:port": the port only when one was written.
    std::string Origin() const;
};

// nullopt for another scheme, no "://", an empty host, or a user part ("@").
std::optional<WebAddress> SplitWebAddress(std::string_view url);

} // namespace quenmark
