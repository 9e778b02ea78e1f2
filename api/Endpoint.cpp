#include "api/Endpoint.h"

#include "service/WebAddress.h"

#include <algorithm>

namespace quenmark {

std::string Endpoint::HostHeader() const {
    std::string value = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != (tls ? 443 : 80))
        value += ":" + std::to_string(port);
    return value;
}

std::optional<Endpoint> ParseEndpoint(std::string_view url) {
    // Keeps a stray CR or LF from ever reaching the request head.
    if (std::any_of(url.begin(), url.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 32 || c == 127; }))
        return std::nullopt;
    const auto split = SplitWebAddress(url);
    if (!split)
        return std::nullopt;
    Endpoint e;
    e.tls = split->scheme == "https";
    e.port = e.tls ? 443 : 80;
    e.host = split->host;
    if (!e.host.empty() && e.host.front() == '[') {
        if (e.host.size() < 2 || e.host.back() != ']')
            return std::nullopt;
        e.host = e.host.substr(1, e.host.size() - 2);
    }
    if (e.host.empty())
        return std::nullopt;
    if (!split->rest.empty()) {
        e.path = split->rest.front() == '/' ? split->rest : "/" + split->rest;
        e.path = e.path.substr(0, e.path.find('#'));
    }
    if (!split->port.empty()) {
        unsigned long port = 0;
        for (char c : split->port) {
            if (c < '0' || c > '9' ||
                (port = port * 10 + static_cast<unsigned long>(c - '0')) > 65535)
                return std::nullopt;
        }
        if (port == 0)
            return std::nullopt;
        e.port = static_cast<unsigned short>(port);
    }
    return e;
}

std::string RequestHead(const Endpoint& endpoint, std::size_t bodyLength) {
    std::string head;
    head.reserve(256 + endpoint.path.size() + endpoint.host.size());
    head += "POST " + endpoint.path + " HTTP/1.0\r\n";
    head += "Connection: Keep-Alive\r\n";
    head += "Content-Type: text/xml\r\n";
    head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    head += "Host: " + endpoint.HostHeader() + "\r\n";
    head += "Accept: */*\r\n";
    head += "Accept-Encoding: gzip\r\n";
    head += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    head += "\r\n";
    return head;
}

} // namespace quenmark
