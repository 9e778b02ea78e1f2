#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark {

// A JSON answer read into a plain value, or the reason it could not be: a
// malformed, truncated or wrongly shaped body never throws.
template <class T> struct RestParsed {
    std::optional<T> value;
    std::string problem; // set exactly when `value` is empty

    explicit operator bool() const { return value.has_value(); }
};

// POST /login. A missing or null field stays empty.
struct RestLogIn {
    std::string token;   // never empty in a parsed answer
    std::string baseUrl; // a bare host name ("vip-api.opensubtitles.com") or ""
    std::optional<std::int64_t> userId;
    std::optional<std::int64_t> allowedDownloads;
    std::optional<bool> vip;
    std::string level;
};
// Fails when the body is no JSON object or carries no token.
RestParsed<RestLogIn> ParseLogInAnswer(std::string_view body);

// GET /infos/user (its "data" object).
struct RestUserInfo {
    std::optional<std::int64_t> userId;
    std::optional<std::int64_t> allowedDownloads;
    std::optional<std::int64_t> downloadsCount;
    std::optional<std::int64_t> remainingDownloads;
    std::optional<bool> vip;
    std::string level;
    std::string username;
};
// Fails when the body is no JSON object with a "data" object.
RestParsed<RestUserInfo> ParseUserInfoAnswer(std::string_view body);

// POST /download: the 200 answer, and the 406 one (no link, remaining 0).
struct RestDownload {
    std::string link;
    std::string fileName;
    std::optional<std::int64_t> requests;
    std::optional<std::int64_t> remaining;
    std::string message;
    std::string resetTime;
    std::string resetTimeUtc;
};
// Fails when the body is no JSON object.
RestParsed<RestDownload> ParseDownloadAnswer(std::string_view body);

// An error body: {"message":..,"status":N} or {"errors":[..],"status":N}.
struct RestErrorBody {
    std::string message;
    std::vector<std::string> errors;
    std::optional<std::int64_t> status;

    // The message and the errors joined with "; " (possibly "").
    std::string Text() const;
};
// nullopt when the body is no JSON object with a message or errors (an
// empty body, or the HTML page a proxy or the CDN sends).
std::optional<RestErrorBody> ParseErrorBody(std::string_view body);

} // namespace quenmark
