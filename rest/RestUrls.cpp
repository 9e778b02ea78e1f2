/*
 * Builds the addresses requests go to, and checks the host names and redirect targets that may
 * change them. EndpointOnHost tests a host's spelling with IsDnsName before InDomain compares it
 * with the endpoint's own domain. The two redirect functions share HasControlOrSpace, and
 * RelativeRedirect hands a Location starting with "/" to SameHostRedirect. Refusals are nullopt,
 * and nothing is kept between calls.
 */
#include "rest/RestUrls.h"

#include "platform/TextRules.h"
#include "service/WebAddress.h"

#include <algorithm>

namespace quenmark {
namespace {

bool IsDnsName(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-' ||
        host.back() == '-' || host.find("..") != std::string_view::npos)
        return false;
    // With ":", "/", "@" and "?" excluded, the name cannot bring a port, path or user part into
    // the address EndpointOnHost builds.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

bool HasControlOrSpace(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character without the cast.
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

// "opensubtitles.com" for "api.opensubtitles.com"; an address as it is.
std::string Domain(std::string_view host) {
    std::string lower = LowerAscii(host);
    const bool address = std::all_of(lower.begin(), lower.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    // An empty host counts as an address, since all_of holds for no characters, so front() is not
    // reached for it.
    if (address || lower.front() == '[')
        return lower;
    const auto last = lower.rfind('.');
    // A dot at index 0 must stop here, or last - 1 below would wrap round.
    if (last == std::string::npos || last == 0)
        return lower;
    // For "api.opensubtitles.com" the last dot is at 17 and the one before at 3, so the result
    // starts at 4.
    const auto before = lower.rfind('.', last - 1);
    return before == std::string::npos ? lower : lower.substr(before + 1);
}

bool InDomain(std::string_view host, std::string_view endpointHost) {
    const std::string h = LowerAscii(host);
    if (h == "localhost" || h == "127.0.0.1")
        return true;
    const std::string domain = Domain(endpointHost);
    // The added dot makes the match end at a label: "notopensubtitles.com" is outside
    // "opensubtitles.com".
    return h == domain || (h.size() > domain.size() && h.ends_with("." + domain));
}

} // namespace

std::string HostOf(std::string_view url) {
    if (const auto split = SplitWebAddress(url)) {
        // The scheme's default port is left out, as the Host header does.
        const bool dflt = split->port == (split->scheme == "https" ? "443" : "80");
        return split->host + (split->port.empty() || dflt ? "" : ":" + split->port);
    }
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos)
        url.remove_prefix(scheme + 3);
    return std::string(url.substr(0, url.find_first_of("/?#")));
}

std::string RestUrl(std::string_view endpoint, std::string_view path, std::string_view query) {
    std::string url(endpoint);
    // Slashes are stripped from the endpoint so that exactly one joins it to a path such as
    // "/subtitles" or "subtitles".
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    if (!path.empty() && path.front() != '/')
        url += '/';
    url += path;
    if (!query.empty()) {
        url += '?';
        url += query;
    }
    return url;
}

std::optional<std::string> EndpointOnHost(std::string_view endpoint, std::string_view host) {
    auto split = SplitWebAddress(endpoint);
    if (!split || !IsDnsName(host) || !InDomain(host, split->host))
        return std::nullopt;
    split->host = LowerAscii(host);
    return split->Origin() + split->rest;
}

std::optional<std::string> SameHostRedirect(std::string_view requestUrl,
                                            std::string_view location) {
    const auto request = SplitWebAddress(requestUrl);
    if (!request || location.empty() || HasControlOrSpace(location))
        return std::nullopt;
    if (location.front() == '/') {
        if (location.size() > 1 && location[1] == '/')
            return std::nullopt; // "//host/path" names another host
        return request->Origin() + std::string(location);
    }
    const auto target = SplitWebAddress(location);
    // Ports are compared as written, so ":443" and no port differ even for https.
    if (!target || target->scheme != request->scheme ||
        LowerAscii(target->host) != LowerAscii(request->host) || target->port != request->port)
        return std::nullopt;
    return std::string(location);
}

std::optional<std::string> RelativeRedirect(std::string_view requestUrl,
                                            std::string_view location) {
    if (location.empty() || HasControlOrSpace(location))
        return std::nullopt;
    if (location.front() == '/')
        return SameHostRedirect(requestUrl, location);
    // "name:..." before any '/' is a scheme, not a path.
    if (location.substr(0, location.find_first_of("/?#")).find(':') != std::string_view::npos)
        return std::nullopt;
    const auto request = SplitWebAddress(requestUrl);
    if (!request)
        return std::nullopt;
    std::string_view path = request->rest;
    // The query goes first, because a "/" inside it would be taken for the last folder.
    path = path.substr(0, path.find_first_of("?#"));
    const auto folder = path.rfind('/');
    // A request for "/a/b?x=/c" gives the base "/a/", so "name" becomes "/a/name"; an address
    // without a path gives "/".
    const std::string base =
        folder == std::string_view::npos ? "/" : std::string(path.substr(0, folder + 1));
    return request->Origin() + base + std::string(location);
}

} // namespace quenmark
