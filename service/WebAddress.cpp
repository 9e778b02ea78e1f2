/*
 * Splits an http(s) address into scheme, host, port and rest, and joins the first three again as
 * its origin, without changing how host and port were written.
 */
#include "service/WebAddress.h"

#include "platform/TextRules.h"

#include <algorithm>

namespace quenmark {

std::string WebAddress::Origin() const {
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::optional<WebAddress> SplitWebAddress(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    WebAddress s;
    s.scheme = LowerAscii(url.substr(0, colon));
    if (s.scheme != "http" && s.scheme != "https")
        return std::nullopt;
    const auto authorityStart = colon + 3;
    const auto authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // Only the authority is searched, so an "@" in the path or query is allowed.
    if (authority.empty() || authority.find('@') != std::string_view::npos)
        return std::nullopt;
    // A bracketed IPv6 literal keeps its colons.
    const auto portColon =
        authority.front() == '[' ? authority.find(':', authority.find(']')) : authority.find(':');
    // "[::1]:8080" is split at the colon after "]"; with no colon, npos takes the whole authority.
    s.host = std::string(authority.substr(0, portColon));
    if (portColon != std::string_view::npos)
        s.port = std::string(authority.substr(portColon + 1));
    s.rest = std::string(url.substr(authorityEnd));
    return s;
}

} // namespace quenmark
