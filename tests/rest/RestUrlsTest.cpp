// Request addresses, and the checks on hosts and redirects the service names.

#include "rest/RestUrls.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

using Maybe = std::optional<std::string>;

// Base and path are joined with exactly one slash, whether the base ends in one or the path lacks
// it. A missing or empty query adds no "?".
TEST(RestUrls, RequestAddress) {
    EXPECT_EQ(RestUrl("https://api.example/api/v1", "/subtitles", "imdb_id=1"),
              "https://api.example/api/v1/subtitles?imdb_id=1");
    EXPECT_EQ(RestUrl("https://api.example/api/v1/", "/login"), "https://api.example/api/v1/login");
    EXPECT_EQ(RestUrl("http://127.0.0.1:8080/api/v1", "infos/user", ""),
              "http://127.0.0.1:8080/api/v1/infos/user");
}

// Failures name the host as the Host header does.
TEST(RestUrls, HostOfAnAddress) {
    // A port is dropped only when it is the default of its own scheme: 80 disappears after http
    // but stays after https. The host ends at "/", "?" or "#", keeps its spelling, and an IPv6
    // address keeps its brackets.
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://api.example.com/api/v1", "api.example.com"},
        {"https://api.example.com:443/api/v1", "api.example.com"},
        {"http://127.0.0.1:80/x", "127.0.0.1"},
        {"https://127.0.0.1:80/x", "127.0.0.1:80"},
        {"http://127.0.0.1:8443?q", "127.0.0.1:8443"},
        {"HTTPS://Api.Example.com#top", "Api.Example.com"},
        {"http://[::1]:8080/x", "[::1]:8080"},
        // Not an http(s) address: the text up to its path.
        {"ftp://files.example/x", "files.example"},
        {"api.example.com/api", "api.example.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostOf(c.url), c.host) << c.url;
}

// Only the host changes: scheme, port and path come from the endpoint, and the result is in lower
// case. A host is accepted if it is the parent domain or lies under it, if it is the endpoint's
// own, or if it is localhost.
TEST(RestUrls, EndpointOnTheLogInHost) {
    struct Case {
        const char* endpoint;
        const char* host;
        // nullopt means the host is refused and no address is built.
        Maybe expected;
    };
    // The domain must match from a dot onwards, so a name that merely ends in the same letters is
    // refused, as is one that has the domain at its front. Ports, paths, user names, line breaks
    // and malformed labels rule a host out whatever its domain.
    const Case cases[] = {
        {"https://api.opensubtitles.com/api/v1", "vip-api.opensubtitles.com",
         "https://vip-api.opensubtitles.com/api/v1"},
        {"http://127.0.0.1:5000/api/v1", "localhost", "http://localhost:5000/api/v1"},
        {"https://API.Sub.example/api/v1", "VIP.sub.Example", "https://vip.sub.example/api/v1"},
        {"https://api.opensubtitles.com/api/v1", "opensubtitles.com",
         "https://opensubtitles.com/api/v1"},
        {"https://api.opensubtitles.com/api/v1", "localhost", "https://localhost/api/v1"},
        {"http://127.0.0.1:5000/api/v1", "127.0.0.1", "http://127.0.0.1:5000/api/v1"},
        // The key and the token never go to a host outside the domain.
        {"https://api.opensubtitles.com/api/v1", "evil.example", std::nullopt},
        {"https://api.opensubtitles.com/api/v1", "opensubtitles.com.evil.example", std::nullopt},
        {"https://api.opensubtitles.com/api/v1", "evilopensubtitles.com", std::nullopt},
        {"https://api.opensubtitles.com/api/v1", "10.0.0.1", std::nullopt},
        {"http://127.0.0.1:5000/api/v1", "evil.example", std::nullopt},
        {"https://api.example/api/v1", "evil.example/path", std::nullopt},
        {"https://api.example/api/v1", "evil.example:444", std::nullopt},
        {"https://api.example/api/v1", "user@evil.example", std::nullopt},
        {"https://api.example/api/v1", "", std::nullopt},
        {"https://api.example/api/v1", "-x.example", std::nullopt},
        {"https://api.example/api/v1", "a..b", std::nullopt},
        {"https://api.example/api/v1", "h\r\nX: y", std::nullopt},
        {"ftp://api.example/api/v1", "api.example", std::nullopt},
        {"not an address", "api.example", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndpointOnHost(c.endpoint, c.host), c.expected) << c.endpoint << " " << c.host;
}

// Scheme, host and port must all match for a redirect to be accepted. The host is compared without
// regard to case, but the result keeps the spelling of the location.
TEST(RestUrls, RedirectsStayOnTheSameHost) {
    // The query here shows that nothing of it is carried over: in the first case `page=1` is gone
    // and only the location's own parameters remain.
    const std::string from = "https://api.example:8443/api/v1/subtitles?page=1&imdb_id=5";
    struct Case {
        const char* location;
        Maybe expected;
    };
    // A location starting with "//" names a host, so the leading slash alone does not make it a
    // local path. A path without a leading slash is refused rather than resolved, and so is one
    // with a space or a line break, which would split the request line or add a header.
    const Case cases[] = {
        {"/api/v1/subtitles?imdb_id=5", "https://api.example:8443/api/v1/subtitles?imdb_id=5"},
        {"https://API.example:8443/api/v1/x", "https://API.example:8443/api/v1/x"},
        {"https://api.example/api/v1/x", std::nullopt},     // another port
        {"http://api.example:8443/api/v1/x", std::nullopt}, // another scheme
        {"https://evil.example:8443/api/v1/x", std::nullopt},
        {"//evil.example/api/v1/x", std::nullopt},
        {"/api/v1/x y", std::nullopt},
        {"/api/v1/x\r\nSet-Cookie: a=b", std::nullopt},
        {"subtitles?imdb_id=5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameHostRedirect(from, c.location), c.expected) << c.location;
}

} // namespace
} // namespace quenmark
