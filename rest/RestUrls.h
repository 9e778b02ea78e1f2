#pragma once

// Addresses of REST requests. Host names and redirect targets come from the
// service's answers, so each is checked before a request goes there.

#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

// An address's host, and its port when not the scheme's default, as the
// Host header names them: "api.example.com:8443" for
// "https://api.example.com:8443/api/v1". An address with no http(s) scheme:
// the text up to its first "/", "?" or "#".
std::string HostOf(std::string_view url);

// endpoint + path, then "?" + query when the query is not empty:
// ("https://h/api/v1/", "/subtitles", "imdb_id=1") -> "https://h/api/v1/subtitles?imdb_id=1".
std::string RestUrl(std::string_view endpoint, std::string_view path, std::string_view query = {});

// The endpoint with its host replaced by the log-in answer's base_url (a bare
// host name such as "vip-api.opensubtitles.com"), keeping scheme, port and
// path. nullopt when the endpoint is no http(s) address, `host` is no plain
// DNS name (letters, digits, hyphens, dots; no port, path or user part), or
// `host` lies outside the endpoint's own domain (the last two labels of its
// host: "vip-api.opensubtitles.com" for "api.opensubtitles.com"). The key and
// the token go to that host, so an answer may not send them anywhere else;
// "localhost" and "127.0.0.1" are the one exception, for a service on this
// machine.
std::optional<std::string> EndpointOnHost(std::string_view endpoint, std::string_view host);

// Where a redirect from `requestUrl` leads, when it stays on the same scheme,
// host and port: a Location starting with "/" is taken relative to the
// request's origin, an absolute one must name that same origin. nullopt for
// anything else (another host, another scheme, "//host/...", control
// characters or spaces).
std::optional<std::string> SameHostRedirect(std::string_view requestUrl, std::string_view location);
// A relative Location resolved against `requestUrl`, on its origin: "/path"
// from the origin, "name" (or "name?query") beside the request's last path
// part. nullopt for an absolute or "//host" one, a scheme, control
// characters or spaces.
std::optional<std::string> RelativeRedirect(std::string_view requestUrl, std::string_view location);

} // namespace quenmark
