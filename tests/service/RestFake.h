#pragma once

// The REST face of the local test service: log-in and its base host, user
// info, searches over a catalogue with canonical queries, downloads with a
// quota, and scripted faults per route. A state machine over parsed
// requests; LocalService puts it on a socket.

#include "tests/service/HttpMessage.h"
#include "tests/service/RestCatalogue.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark::test {

// The REST face answers below this path, e.g. /api/v1/subtitles.
inline constexpr std::string_view kRestBasePath = "/api/v1";

struct RestUser {
    std::string username;
    std::string password;
    int allowed_downloads = 20;
    int allowed_translations = 1;
    std::string level = "Sub leecher";
    std::int64_t user_id = 123456;
    bool vip = false;
    // Downloads already spent today.
    int downloads_count = 0;
    // This user's `base_url` (a paying member's own host), else the config's.
    std::optional<std::string> base_url;
};

enum class RestFaultKind {
    RateLimited, // 429, Retry-After, the gateway's JSON body
    Unavailable, // 503 with the CDN's HTML page
    BadGateway,  // 502 with the CDN's HTML page
    NotJson,     // 200 "application/json" whose body is an HTML page
    Truncated,   // the normal answer, cut in the middle of its body, then close
    Stall,       // read the request, never answer (until the service stops)
    Close,       // read the request, close without a byte
    RefusedKey,  // 403 as for a wrong Api-Key, whatever was sent
    Custom,      // `status`, `headers`, `body` as given
};

inline constexpr int kAlways = -1;

struct RestFault {
    RestFaultKind kind = RestFaultKind::Unavailable;
    // How many requests on the route it answers before the next fault (or
    // the normal answer) takes over; kAlways: every one.
    int times = 1;
    int retryAfter = 1; // RateLimited: seconds
    // Custom:
    int status = 500;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static RestFault Of(RestFaultKind kind, int times = 1) {
        RestFault f;
        f.kind = kind;
        f.times = times;
        return f;
    }
    static RestFault RateLimit(int retryAfterSeconds, int times = 1) {
        RestFault f = Of(RestFaultKind::RateLimited, times);
        f.retryAfter = retryAfterSeconds;
        return f;
    }
    static RestFault Status(int status, std::string body = "", int times = 1) {
        RestFault f = Of(RestFaultKind::Custom, times);
        f.status = status;
        f.body = std::move(body);
        return f;
    }
};

// Route names, for faults and delays: "/login", "/logout", "/infos/user",
// "/subtitles", "/download" (the POST), and "file" (the GET of a link).
struct RestConfig {
    std::string apiKey = "quenmark-test-key";
    std::vector<RestUser> users;
    // `base_url` given at log-in (a bare host name such as "localhost");
    // "": the host the log-in was sent to, so the client stays where it is.
    std::string baseUrl;
    // The host download links name (the fake's own port and scheme).
    std::string linkHost = "127.0.0.1";
    std::vector<RestSubtitle> subtitles;
    // Answer every search with the whole catalogue (benchmarks, demos).
    bool everything = false;
    // Anonymous downloads (no Authorization): one quota for all.
    int anonymousAllowedDownloads = 5;
    int anonymousDownloadsCount = 0;
    // The service's log-in limits: one a second, 10 a minute, 30 an hour;
    // past any of them 429.
    bool loginRateLimit = false;
    // More API requests than this in any second get 429; 0: no limit.
    int requestsPerSecond = 0;
    // How long the limits' second lasts (a minute is 60 of them, an hour
    // 3600), so tests of the limits need not sit through real seconds.
    std::chrono::milliseconds second{1000};
    // Compress JSON answers when the request accepts gzip.
    bool gzip = true;
    // Per route: applied in order, each for its `times`.
    std::map<std::string, std::deque<RestFault>> faults;
    // Per route: wait this long before answering.
    std::map<std::string, std::chrono::milliseconds> delay;
};

// What to write for one request, and what to do with the connection then.
struct RestOutcome {
    enum class Then { KeepOpen, Close, Stall };
    std::string bytes;
    Then then = Then::KeepOpen;
    std::chrono::milliseconds delay{0};
};

class RestFake {
public:
    RestFake() = default;
    explicit RestFake(RestConfig config);

    // True for the paths this face answers: the API and download links.
    static bool Owns(std::string_view path);

    // `scheme` and `port`: of the service, for the links it hands out.
    RestOutcome Handle(const RecordedRequest& request, std::string_view scheme,
                       unsigned short port);

    const RestConfig& Config() const { return config_; }
    void AddFault(const std::string& route, RestFault fault);
    // Every token handed out so far answers 401 from now on.
    void ExpireTokens();
    // Downloads spent by that user ("" for the anonymous quota).
    int DownloadsCount(std::string_view username) const;
    // GETs of download links answered with the file.
    int LinkFetches() const { return linkFetches_; }
    // 429s sent for the limits (scripted faults not counted).
    int TooManyRequests() const { return tooMany_; }

private:
    struct Token {
        std::string username;
        bool expired = false;
    };
    struct Link {
        std::string fileName;
        std::string content;
    };
    enum class Auth { None, Valid, Refused };

    HttpAnswer Route(const RecordedRequest& request, const std::string& route,
                     std::string_view scheme, unsigned short port);
    HttpAnswer LogIn(const RecordedRequest& request);
    HttpAnswer Search(const RecordedRequest& request);
    HttpAnswer Download(const RecordedRequest& request, RestUser* user, std::string_view scheme,
                        unsigned short port);
    HttpAnswer File(const RecordedRequest& request);
    std::pair<Auth, RestUser*> Session(const RecordedRequest& request);
    std::optional<RestFault> TakeFault(const std::string& route);
    RestOutcome Finish(const RecordedRequest& request, HttpAnswer answer) const;
    std::vector<std::pair<std::string, std::string>> RateHeaders() const;
    std::optional<HttpAnswer> LogInOverLimit();
    std::optional<HttpAnswer> RequestsOverLimit() const;

    RestConfig config_;
    std::vector<RestSubtitle> catalogue_; // completed
    std::map<std::string, Token> tokens_;
    std::map<std::string, Link> links_;
    std::deque<std::chrono::steady_clock::time_point> recent_;
    std::deque<std::chrono::steady_clock::time_point> logIns_; // the last hour's
    int issued_ = 0;
    int tooMany_ = 0;
    int linkFetches_ = 0;
};

} // namespace quenmark::test
