/*
 * Turns a URL into an Endpoint and an Endpoint into the head of a POST request. ParseEndpoint
 * checks the text once and strips brackets and fragment; HostHeader puts the brackets back, and
 * RequestHead inserts path and host unescaped, relying on those checks.
 */
#include "api/Endpoint.h"

#include "platform/TextRules.h"

#include <algorithm>

namespace quenmark {

// A colon in the host can only mean IPv6, as ParseEndpoint cuts other hosts at the first one. Host
// ::1 with port 8080 gives [::1]:8080; port 443 with tls is left out.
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
    Endpoint e;
    // substr stops at the end of the text, so a URL shorter than the prefix simply does not match.
    const auto lowerPrefix = [&](std::string_view p) {
        return EqualIgnoringAsciiCase(url.substr(0, p.size()), p);
    };
    if (lowerPrefix("https://")) {
        e.tls = true;
        e.port = 443;
        url.remove_prefix(8);
    } else if (lowerPrefix("http://")) {
        url.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    const auto slash = url.find_first_of("/?#");
    std::string_view authority = url.substr(0, slash);
    if (slash != std::string_view::npos) {
        const std::string_view rest = url.substr(slash);
        // A query straight after the host gets its slash: ?q=1 becomes /?q=1. The fragment is then
        // dropped, so /a?b#c is sent as /a?b.
        e.path = rest.front() == '/' ? std::string(rest) : "/" + std::string(rest);
        e.path = e.path.substr(0, e.path.find('#'));
    }
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        e.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        // An IPv6 host without brackets fails here: in a:b:c the port text is b:c, which is not a
        // number.
        const auto colon = authority.find(':');
        e.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    // User information before an @ is refused rather than taken as part of the host.
    if (e.host.empty() || e.host.find('@') != std::string::npos)
        return std::nullopt;
    // An empty port, as in "host:", keeps the scheme's default.
    if (!portText.empty()) {
        unsigned long port = 0;
        // Checked after each digit, so the number cannot overflow: 65536 is refused at its last
        // digit, when 6553 * 10 + 6 exceeds 65535.
        for (char c : portText) {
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

// bodyLength must be the exact byte count of the body sent after this head.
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
