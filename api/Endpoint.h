#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

// Where the calls go, read from an "http://host[:port]/path" or "https://..."
// address. IPv6 hosts are written in brackets.
struct Endpoint {
    bool tls = false;
    std::string host; // without brackets
    unsigned short port = 80;
    std::string path = "/";

    // The Host header's value: the port only when it is not the scheme's default.
    std::string HostHeader() const;
};

// nullopt for another scheme, a bad port, or control characters anywhere.
std::optional<Endpoint> ParseEndpoint(std::string_view url);

// The request line and the seven headers, ending in the empty line.
std::string RequestHead(const Endpoint& endpoint, std::size_t bodyLength);

} // namespace quenmark
