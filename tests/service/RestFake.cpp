/*
 * Answers requests to the test service's REST face from memory, turning each recorded request into
 * the bytes to send, a delay, and whether the connection is then kept, closed or stalled. Handle
 * counts the request, takes a queued fault if there is one, and otherwise passes it to Route or,
 * for a download link, to File; Finish then serializes the answer. The calls build on each other:
 * a log-in stores the token that Session later looks up, and a download stores the content that
 * File serves under the link. Quotas, tokens, links and time stamps are members changed without a
 * lock, so calls must not overlap.
 */
#include "tests/service/RestFake.h"

#include "tests/service/CanonicalQuery.h"
#include "tests/service/RestInfos.h"
#include "tests/service/XmlRpcFake.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <variant>

namespace quenmark::test {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Finish compares the whole header value with this text to decide what may be gzipped, so a JSON
// answer spelled with another charset or spacing would go out uncompressed.
constexpr std::string_view kJsonType = "application/json; charset=utf-8";
// Compared as prefixes of the lower-cased User-Agent, so entries must be in lower case. "curl/8.0"
// is refused, while "MyApp v1.0 curl/8.0" passes.
constexpr std::array<std::string_view, 7> kLibraryAgents{
    "curl/", "libcurl", "python-urllib", "python-requests", "wget", "go-http-client", "java/"};
// The gateway's figures the answers report when no limit is enforced.
constexpr int kAdvertisedPerSecond = 5;

HttpAnswer JsonAnswer(int status, const Json& body) {
    return {status, {{"Content-Type", std::string(kJsonType)}}, body.dump()};
}

HttpAnswer Message(int status, std::string_view message) {
    return JsonAnswer(status, {{"message", message}, {"status", status}});
}

// An HTML error page such as a proxy in front of the service sends. Content-Type must stay the
// first header, because the NotJson fault overwrites headers[0].
HttpAnswer CdnPage(int status) {
    const std::string title = std::to_string(status) + " " + std::string(ReasonPhrase(status));
    return {status,
            {{"Content-Type", "text/html"}, {"Server", "cloudflare"}},
            "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" +
                title +
                "</h1></center>\r\n<hr><center>cloudflare</center>\r\n</body>\r\n</html>\r\n"};
}

// Base64 with the URL alphabet and no "=" padding, the form the three parts of a JWT use. Three
// bytes give four characters, and an empty input gives an empty text.
std::string Base64Url(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, which would wrap around for inputs shorter
    // than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0})
            out += kAlphabet[(v >> shift) & 63];
    }
    // One byte left over gives two characters, two bytes give three. The missing low bits are
    // zero: the single byte "M" (0x4D) becomes "TQ".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (i + 1 < bytes.size())
            out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// Scrambles a number so that neighbouring inputs look unrelated. Each step can be undone, so
// different inputs never give the same result; download links rely on that to stay distinct.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A JWT-shaped token, about 230 characters, different at each log-in.
std::string MakeToken(const RestUser& user, int serial) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    const Json payload = {{"iss", "quenmark-fake"},    {"sub", std::to_string(user.user_id)},
                          {"username", user.username}, {"iat", now},
                          {"exp", now + 86400},        {"jti", serial}};
    std::string signature;
    for (int k = 0; k < 4; ++k) {
        // Each log-in uses its own four inputs, serial * 4 to serial * 4 + 3, so no two serials
        // share a block. Four blocks of eight bytes make the 32 bytes an HS256 signature has;
        // nothing is really signed, and Session looks the token up instead of checking it.
        std::uint64_t v = Mix(static_cast<std::uint64_t>(serial) * 4 + static_cast<unsigned>(k));
        for (int b = 0; b < 8; ++b, v >>= 8)
            signature += static_cast<char>(v & 0xff);
    }
    return Base64Url(R"({"typ":"JWT","alg":"HS256"})") + "." + Base64Url(payload.dump()) + "." +
           Base64Url(signature);
}

// One moment in the three spellings the answers need: the time left, an ISO stamp and a readable
// UTC text.
struct ResetTime {
    std::string inWords; // "5 hours and 12 minutes", as recorded
    std::string utc;     // "2026-01-01T23:59:59.999Z"
    std::string utcText; // "2026-01-01 23:59:59 UTC"
};

// Quotas renew at the end of the UTC day.
ResetTime NextReset() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    // Seconds left until 23:59:59. At 18:47:59 UTC, 67679 seconds have passed, which leaves 18720:
    // "5 hours and 12 minutes". Seconds beyond the full minute are dropped.
    const int left = 86399 - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    char words[96], utc[96], text[96];
    std::snprintf(words, sizeof words, "%d hours and %d minutes", left / 3600, left % 3600 / 60);
    std::snprintf(utc, sizeof utc, "%04d-%02d-%02dT23:59:59.999Z", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d 23:59:59 UTC", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday);
    return {words, utc, text};
}

// Tests the start of the value only, so "application/json; charset=utf-8" counts too. A missing
// header does not.
bool IsJsonRequest(const RecordedRequest& request) {
    return AsciiLower(request.Header("Content-Type").value_or("")).starts_with("application/json");
}

std::string HostWithoutPort(const RecordedRequest& request) {
    const std::string host = request.Header("Host").value_or("127.0.0.1");
    return host.substr(0, host.rfind(':'));
}

// A "+" means a space only in a query, not in a path, so each one in the encoded name becomes
// "%20". Download builds links with this and File compares against it, so both must keep using the
// same encoding.
std::string EncodePath(std::string_view name) {
    std::string out = EncodeQueryComponent(name);
    std::string fixed;
    for (char c : out)
        fixed += (c == '+') ? std::string("%20") : std::string(1, c);
    return fixed;
}

} // namespace

// The position in the configured list decides the generated ids, so the order of the subtitles
// matters. Searches and downloads read the completed copies in catalogue_, not config_.subtitles.
RestFake::RestFake(RestConfig config) : config_(std::move(config)) {
    catalogue_.reserve(config_.subtitles.size());
    for (std::size_t i = 0; i < config_.subtitles.size(); ++i)
        catalogue_.push_back(Completed(config_.subtitles[i], i));
}

// Accepts API paths and download links. Handle takes whatever is not under the base path for a
// download link, and File cuts the path at fixed places, so only paths accepted here should reach
// them.
bool RestFake::Owns(std::string_view path) {
    return path.starts_with(std::string(kRestBasePath) + "/") ||
           (path.starts_with("/download/") && path.find("/subfile/") != std::string_view::npos);
}

// Faults of one route queue up and are used in the order they were added. The route is the path
// after the base path, such as "/login", or "file" for download links.
void RestFake::AddFault(const std::string& route, RestFault fault) {
    config_.faults[route].push_back(std::move(fault));
}

// The tokens stay in the map but are marked, so Session refuses them with a 401 until the client
// logs in again. Tokens issued afterwards are not affected.
void RestFake::ExpireTokens() {
    for (auto& [token, state] : tokens_)
        state.expired = true;
}

// An empty name asks for the anonymous count; an unknown user gives 0, the same as a user who has
// downloaded nothing.
int RestFake::DownloadsCount(std::string_view username) const {
    if (username.empty())
        return config_.anonymousDownloadsCount;
    for (const auto& user : config_.users)
        if (user.username == username)
            return user.downloads_count;
    return 0;
}

// Gives the next fault of the route and uses up one of its turns. Handle calls this once per
// request, since a second call would spend another turn.
std::optional<RestFault> RestFake::TakeFault(const std::string& route) {
    const auto it = config_.faults.find(route);
    if (it == config_.faults.end() || it->second.empty())
        return std::nullopt;
    // Copied before the count goes down, because pop_front may destroy the queued one.
    RestFault fault = it->second.front();
    // With times at 2 the fault is given twice: the count falls to 1, then to 0, and the next
    // fault moves up. One marked kAlways is never counted down, so faults queued behind it are not
    // reached.
    if (it->second.front().times != kAlways && --it->second.front().times <= 0)
        it->second.pop_front();
    return fault;
}

// Handle has already added the current request to recent_, so with a limit of 5 the first request
// in a window reports 4 remaining. The figure stops at 0 when more requests than the limit have
// come.
std::vector<std::pair<std::string, std::string>> RestFake::RateHeaders() const {
    const int limit =
        config_.requestsPerSecond > 0 ? config_.requestsPerSecond : kAdvertisedPerSecond;
    const std::string left = std::to_string(std::max(0, limit - static_cast<int>(recent_.size())));
    return {{"RateLimit-Limit", std::to_string(limit)},
            {"RateLimit-Remaining", left},
            {"RateLimit-Reset", "1"},
            {"X-RateLimit-Limit-Second", std::to_string(limit)},
            {"X-RateLimit-Remaining-Second", left}};
}

// The last step for every answer that has bytes. Compression has to come before Serialize, so that
// the serialized message is built from the body really sent.
RestOutcome RestFake::Finish(const RecordedRequest& request, HttpAnswer answer) const {
    const bool json = std::any_of(answer.headers.begin(), answer.headers.end(), [](const auto& h) {
        return h.first == "Content-Type" && h.second == kJsonType;
    });
    // Only JSON bodies are compressed, and only when the client's Accept-Encoding mentions gzip.
    // Subtitle files and HTML pages go out plain even with config_.gzip set.
    if (config_.gzip && json && !answer.body.empty() &&
        AsciiLower(request.Header("Accept-Encoding").value_or("")).find("gzip") !=
            std::string::npos) {
        answer.body = Gzip(answer.body);
        answer.headers.emplace_back("Content-Encoding", "gzip");
        answer.headers.emplace_back("Vary", "Accept-Encoding");
    }
    // HTTP/1.0 connections close unless agreed otherwise, and here they close in each case. Later
    // versions stay open unless the client sends "Connection: close".
    const bool close = AsciiLower(request.Header("Connection").value_or("")) == "close" ||
                       request.version == "HTTP/1.0";
    if (close)
        answer.headers.emplace_back("Connection", "close");
    return {Serialize(answer), close ? RestOutcome::Then::Close : RestOutcome::Then::KeepOpen};
}

// The order decides what a test sees: the request is counted, then a queued fault wins over the
// rate limit, and the limit wins over the normal answer. Only the normal answer checks the key,
// the token or the quota.
RestOutcome RestFake::Handle(const RecordedRequest& request, std::string_view scheme,
                             unsigned short port) {
    const std::string path = request.Path();
    const bool isFile = !path.starts_with(std::string(kRestBasePath) + "/");
    // Cutting off the base path leaves the leading slash, so routes read "/login" or "/subtitles".
    // The same text is the key for config_.delay and config_.faults.
    const std::string route = isFile ? "file" : path.substr(kRestBasePath.size());
    std::chrono::milliseconds delay = 0ms;
    if (const auto it = config_.delay.find(route); it != config_.delay.end())
        delay = it->second;

    // A sliding window one config_.second long. Requests answered by a fault or refused with 429
    // are counted too; fetches of download links are not.
    if (!isFile) {
        const auto now = Clock::now();
        while (!recent_.empty() && now - recent_.front() >= config_.second)
            recent_.pop_front();
        recent_.push_back(now);
    }
    HttpAnswer answer;
    bool truncate = false;
    const std::optional<RestFault> fault = TakeFault(route);
    // Called only after the request was counted, so the figures include it. Answers to download
    // links pass through without rate headers.
    const auto withRate = [&](HttpAnswer a) {
        if (!isFile)
            for (auto& h : RateHeaders())
                a.headers.push_back(std::move(h));
        return a;
    };
    // No bytes at all: the connection stays silent for Stall and ends for Close. Both return
    // before Finish, so the request's own Connection header plays no part.
    if (fault && fault->kind == RestFaultKind::Stall)
        return {"", RestOutcome::Then::Stall, delay};
    if (fault && fault->kind == RestFaultKind::Close)
        return {"", RestOutcome::Then::Close, delay};
    if (fault && fault->kind == RestFaultKind::RateLimited) {
        // Sent whatever limits are configured, with the fault's own waiting time in both
        // Retry-After and RateLimit-Reset. It does not raise tooMany_, which counts only refusals
        // by the fake's own limits.
        answer = JsonAnswer(429, {{"message", "API rate limit exceeded"}});
        answer.headers.insert(answer.headers.end(),
                              {{"Retry-After", std::to_string(fault->retryAfter)},
                               {"RateLimit-Limit", std::to_string(kAdvertisedPerSecond)},
                               {"RateLimit-Remaining", "0"},
                               {"RateLimit-Reset", std::to_string(fault->retryAfter)},
                               {"X-RateLimit-Limit-Second", std::to_string(kAdvertisedPerSecond)},
                               {"X-RateLimit-Remaining-Second", "0"}});
    } else if (fault && fault->kind == RestFaultKind::Unavailable) {
        answer = CdnPage(503);
    } else if (fault && fault->kind == RestFaultKind::BadGateway) {
        answer = CdnPage(502);
    } else if (fault && fault->kind == RestFaultKind::NotJson) {
        answer = CdnPage(200);
        // Labels the HTML page as JSON with status 200, so a client notices the problem only when
        // it parses the body. Finish may gzip it like real JSON.
        answer.headers[0].second = std::string(kJsonType);
        answer.body = "<!DOCTYPE html>" + answer.body;
    } else if (fault && fault->kind == RestFaultKind::RefusedKey) {
        answer = withRate(Message(403, "You cannot consume this service"));
    } else if (fault && fault->kind == RestFaultKind::Custom) {
        // Status, headers and body come from the test, with no rate headers added. Finish still
        // adds Connection, and compresses the body if its Content-Type equals kJsonType.
        answer = {fault->status, fault->headers, fault->body};
    } else if (auto tooMany = isFile ? std::nullopt : RequestsOverLimit()) {
        ++tooMany_;
        answer = withRate(std::move(*tooMany));
    } else {
        truncate = fault && fault->kind == RestFaultKind::Truncated;
        answer = isFile ? File(request) : withRate(Route(request, route, scheme, port));
    }
    RestOutcome outcome = Finish(request, std::move(answer));
    outcome.delay = delay;
    if (truncate) {
        // The header block stays whole and half of the body is sent: 300 bytes of headers and 1000
        // of body end after 800 bytes. This works on the serialized bytes, so the headers still
        // describe the full body. The connection must then close, as the rest never comes.
        const std::size_t head = HeaderEnd(outcome.bytes);
        outcome.bytes.resize(head + (outcome.bytes.size() - head) / 2);
        outcome.then = RestOutcome::Then::Close;
    }
    return outcome;
}

// Tells a request without a token (None) from one with a bad token (Refused), because searches and
// downloads allow the first but not the second. The user is non-null only with Valid, and points
// into config_.users so that Download can raise the real counter.
std::pair<RestFake::Auth, RestUser*> RestFake::Session(const RecordedRequest& request) {
    const auto header = request.Header("Authorization");
    if (!header)
        return {Auth::None, nullptr};
    constexpr std::string_view kBearer = "Bearer ";
    if (!header->starts_with(kBearer))
        return {Auth::Refused, nullptr};
    // Looks up the exact text after "Bearer ". Unknown, logged-out and expired tokens all end the
    // same way, as does a token whose user is not in the configuration.
    const auto it = tokens_.find(header->substr(kBearer.size()));
    if (it == tokens_.end() || it->second.expired)
        return {Auth::Refused, nullptr};
    for (auto& user : config_.users)
        if (user.username == it->second.username)
            return {Auth::Valid, &user};
    return {Auth::Refused, nullptr};
}

// Checks in a fixed order: key, User-Agent, then the routes that need no session, then the token.
// A request with several faults gets the answer to the first, so a wrong key gives 403 even on an
// unknown route.
HttpAnswer RestFake::Route(const RecordedRequest& request, const std::string& route,
                           std::string_view scheme, unsigned short port) {
    if (request.Header("Api-Key").value_or("") != config_.apiKey)
        return Message(403, "You cannot consume this service");
    const std::string agent = request.Header("User-Agent").value_or("");
    // A library's own name tells the service nothing about the application.
    const std::string lowerAgent = AsciiLower(agent);
    const bool library =
        std::any_of(kLibraryAgents.begin(), kLibraryAgents.end(),
                    [&](std::string_view name) { return lowerAgent.starts_with(name); });
    // An agent that is missing, empty or only spaces is refused just like a library's own name.
    if (agent.find_first_not_of(' ') == std::string::npos || library)
        return Message(400, "Send a User-Agent naming your application: Name vX.Y.Z");
    const auto expect = [&](std::string_view method) { return request.method == method; };
    if (route == "/login") {
        if (!expect("POST"))
            return Message(405, "Method not allowed");
        return LogIn(request);
    }
    if (route == "/infos/formats") {
        if (!expect("GET"))
            return Message(405, "Method not allowed");
        return JsonAnswer(200, OutputFormats());
    }
    if (route == "/infos/languages") {
        if (!expect("GET"))
            return Message(405, "Method not allowed");
        return JsonAnswer(200, LanguageList());
    }
    // From here on a bad token gives 401, even for a search that would work without one. Log-in
    // and the two lists above do not look at the token, so a client with an expired one can still
    // log in.
    const auto [auth, user] = Session(request);
    if (auth == Auth::Refused)
        return Message(401, "You are not logged in or your token has expired");
    if (route == "/logout") {
        if (!expect("DELETE"))
            return Message(405, "Method not allowed");
        if (auth != Auth::Valid)
            return Message(401, "You are not logged in or your token has expired");
        // Session found the token, so the header is there and starts with "Bearer ", whose 7
        // characters are cut off to get the key of the map.
        tokens_.erase(request.Header("Authorization")->substr(7));
        return Message(200, "token successfully destroyed");
    }
    if (route == "/infos/user") {
        if (!expect("GET"))
            return Message(405, "Method not allowed");
        if (auth != Auth::Valid)
            return Message(401, "You are not logged in or your token has expired");
        HttpAnswer a =
            JsonAnswer(200, {{"data",
                              {{"allowed_downloads", user->allowed_downloads},
                               {"allowed_translations", user->allowed_translations},
                               {"level", user->level},
                               {"user_id", user->user_id},
                               {"ext_installed", false},
                               {"vip", user->vip},
                               {"downloads_count", user->downloads_count},
                               {"remaining_downloads",
                                std::max(0, user->allowed_downloads - user->downloads_count)},
                               {"username", user->username}}}});
        a.headers.emplace_back("Cache-Control", "private, no-store");
        return a;
    }
    if (route == "/subtitles") {
        if (!expect("GET"))
            return Message(405, "Method not allowed");
        return Search(request);
    }
    if (route == "/download") {
        if (!expect("POST"))
            return Message(405, "Method not allowed");
        // The user is null for an anonymous request, which Download then charges to the shared
        // anonymous quota.
        return Download(request, user, scheme, port);
    }
    return Message(404, "Not found");
}

// The content type is checked before the log-in limit, so a 415 uses up no attempt. A malformed
// body, an e-mail address or a wrong password does use one.
HttpAnswer RestFake::LogIn(const RecordedRequest& request) {
    if (!IsJsonRequest(request))
        return Message(415, "Content-Type must be application/json");
    if (auto tooMany = LogInOverLimit()) {
        ++tooMany_;
        return std::move(*tooMany);
    }
    // With exceptions off, bad JSON gives a discarded value that is not an object, so it ends in
    // the 400 below. The contains checks must come before each body["..."], since reading an
    // absent key of a const object is undefined.
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("username") || !body["username"].is_string() ||
        !body.contains("password") || !body["password"].is_string())
        return Message(400, "username and password are required");
    const std::string name = body["username"];
    if (name.empty() || body["password"].get<std::string>().empty())
        return Message(400, "username and password are required");
    if (name.find('@') != std::string::npos)
        return Message(400, "Use your username, not your e-mail address");
    const auto user =
        std::find_if(config_.users.begin(), config_.users.end(), [&](const RestUser& u) {
            return u.username == name && u.password == body["password"].get<std::string>();
        });
    if (user == config_.users.end())
        return Message(401, "Error, invalid username/password failed:1 remaining:9  ");
    // The serial goes up with each log-in, so two log-ins of one user in the same second still get
    // different tokens. Earlier tokens stay valid beside the new one.
    const std::string token = MakeToken(*user, ++issued_);
    tokens_[token] = {user->username, false};
    // The user's own base_url comes first, then the configured one, and last the host the client
    // used, without its port.
    const std::string base = user->base_url.value_or(
        config_.baseUrl.empty() ? HostWithoutPort(request) : config_.baseUrl);
    return JsonAnswer(200, {{"user",
                             {{"allowed_translations", user->allowed_translations},
                              {"allowed_downloads", user->allowed_downloads},
                              {"level", user->level},
                              {"user_id", user->user_id},
                              {"ext_installed", false},
                              {"vip", user->vip}}},
                            {"base_url", base},
                            {"token", token},
                            {"status", 200}});
}

// recent_ already holds the request being judged, hence "more than" the limit: with 5 per second,
// the sixth request in the window is the first one refused. A limit of 0 or less turns the check
// off.
std::optional<HttpAnswer> RestFake::RequestsOverLimit() const {
    if (config_.requestsPerSecond <= 0 ||
        static_cast<int>(recent_.size()) <= config_.requestsPerSecond)
        return std::nullopt;
    HttpAnswer a = JsonAnswer(429, {{"message", "API rate limit exceeded"}});
    a.headers.emplace_back("Retry-After", "1");
    return a;
}

// Allows one log-in per second, 10 per minute and 30 per hour. All three windows scale with
// config_.second, so a test that sets it to 10 ms has an "hour" of 36 seconds.
std::optional<HttpAnswer> RestFake::LogInOverLimit() {
    if (!config_.loginRateLimit)
        return std::nullopt;
    const auto now = Clock::now();
    const auto second = config_.second;
    // Entries older than the longest window cannot matter to any of the three counts, so they are
    // dropped from the front, where the oldest are.
    while (!logIns_.empty() && now - logIns_.front() >= 3600 * second)
        logIns_.pop_front();
    const auto within = [&](Clock::duration window) {
        return std::count_if(logIns_.begin(), logIns_.end(),
                             [&](Clock::time_point at) { return now - at < window; });
    };
    // Only attempts let through are recorded. A refused one does not lengthen the wait, unlike
    // refused requests in recent_.
    if (within(second) < 1 && within(60 * second) < 10 && within(3600 * second) < 30) {
        logIns_.push_back(now);
        return std::nullopt;
    }
    HttpAnswer a = JsonAnswer(429, {{"message", "API rate limit exceeded"}});
    a.headers.emplace_back("Retry-After", "1");
    a.headers.emplace_back("RateLimit-Limit", "1");
    a.headers.emplace_back("RateLimit-Remaining", "0");
    a.headers.emplace_back("RateLimit-Reset", "1");
    return a;
}

HttpAnswer RestFake::Search(const RecordedRequest& request) {
    const std::string& target = request.target;
    const QueryVerdict verdict =
        JudgeSubtitlesQuery(request.Query(), target.find('?') != std::string::npos);
    // A query that is not in canonical form gets a redirect to the one that is, and no search is
    // made. An empty canonical query leaves the bare path without a "?".
    if (!verdict.canonical) {
        const std::string location =
            request.Path() + (verdict.canonicalQuery.empty() ? "" : "?" + verdict.canonicalQuery);
        return {301, {{"Location", location}, {"Cache-Control", "public, max-age=86400"}}, ""};
    }
    // The namespace is needed: a plain Search here would find this class's own method, which hides
    // the free function.
    const SearchResult result = test::Search(catalogue_, verdict.params, config_.everything);
    if (result.body.is_null()) // a malformed hash: the reason in a header, no body
        return {result.status,
                {{"X-Reason", "Request parameters does not make sense, moviehash is wrong"}},
                ""};
    HttpAnswer a = JsonAnswer(result.status, result.body);
    if (result.status == 200)
        a.headers.emplace_back("Cache-Control", "public, max-age=86400");
    return a;
}

// Charges the quota only once the request has proved valid, so a wrong content type, unknown id,
// bad option or bad name costs nothing.
HttpAnswer RestFake::Download(const RecordedRequest& request, RestUser* user,
                              std::string_view scheme, unsigned short port) {
    if (!IsJsonRequest(request))
        return Message(415, "Content-Type must be application/json");
    const Json body = Json::parse(request.body, nullptr, false);
    // The id must be a JSON integer: 5500001 is taken, while "5500001" in quotes or 5500001.0 is
    // refused.
    if (!body.is_object() || !body.contains("file_id") || !body["file_id"].is_number_integer())
        return JsonAnswer(
            400, {{"errors", {"file_id is required and must be an integer"}}, {"status", 400}});
    const std::int64_t id = body["file_id"];
    const RestFile* file = nullptr;
    double fps = 23.976;
    // The search does not stop at the first hit, so if two files share an id the later one is
    // served. The frame rate is taken along from the same subtitle, for the conversion below.
    for (const auto& s : catalogue_)
        for (const auto& f : s.files)
            if (f.file_id == id) {
                file = &f;
                fps = s.fps;
            }
    if (file == nullptr)
        return JsonAnswer(400, {{"errors", {"Invalid file_id"}}, {"status", 400}});
    const auto read = ReadDownloadOptions(body);
    if (const auto* reason = std::get_if<std::string>(&read))
        return JsonAnswer(400, {{"errors", {*reason}}, {"status", 400}});
    const DownloadOptions& options = std::get<DownloadOptions>(read);
    // A name that is absent, null or empty means the file's own name is used. Another type, or
    // more than 1000 bytes, is an error.
    const auto asked = body.find("file_name");
    if (asked != body.end() && !asked->is_null() &&
        (!asked->is_string() || asked->get<std::string>().size() > 1000))
        return JsonAnswer(400, {{"errors", {"file_name must be a text"}}, {"status", 400}});

    // Logged in: the user's own quota; otherwise the one anonymous quota.
    int& count = user ? user->downloads_count : config_.anonymousDownloadsCount;
    const int allowed = user ? user->allowed_downloads : config_.anonymousAllowedDownloads;
    const ResetTime reset = NextReset();
    // With 5 allowed, the fifth download still passes at a count of 4 and reports 0 remaining; the
    // sixth stops here and leaves the count as it is.
    if (count >= allowed)
        return JsonAnswer(
            406, {{"requests", count},
                  {"remaining", 0},
                  {"message", "You have downloaded your allowed " + std::to_string(allowed) +
                                  " subtitles for 24h.Your quota will be renewed in " +
                                  reset.inWords + " (" + reset.utcText + ") "},
                  {"reset_time", reset.inWords},
                  {"reset_time_utc", reset.utc}});
    // count is a reference, so this changes the user or the anonymous counter itself, which
    // /infos/user and DownloadsCount read.
    ++count;
    // The name asked for, else the file's own, with the format made as its extension.
    const std::string name =
        (asked != body.end() && asked->is_string() && !asked->get<std::string>().empty()
             ? asked->get<std::string>()
             : file->file_name) +
        "." + options.format;
    // SubRip as stored is served byte for byte.
    const bool asStored = options.format == "srt" && !options.inFps && options.timeshift == 0.0;
    // Room for 16 hex digits and the closing zero. The number comes from how many links exist, and
    // links_ only grows here, so each download gets a new key, even for the same file.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(Mix(links_.size() + 1)));
    std::string content = file->content;
    if (!asStored) {
        // A file that holds no SubRip cue is served as stored.
        std::string converted = ConvertSubRip(file->content, options, fps);
        // Finds a file without cues by comparing with the conversion of an empty text: if both are
        // equal, nothing was converted, and the stored text is kept.
        if (converted != ConvertSubRip("", options, fps))
            content = std::move(converted);
    }
    // The content is fixed now, so a link keeps serving what this request asked for. The name is
    // stored unencoded, and File encodes it again to compare.
    links_[hex] = {name, std::move(content)};
    const std::string link = std::string(scheme) + "://" + config_.linkHost + ":" +
                             std::to_string(port) + "/download/" + hex + "/subfile/" +
                             EncodePath(name);
    // As download_answer.json: the name carries the extension of the format
    // asked for; the account's key and id last.
    const std::int64_t ts = std::time(nullptr);
    Json answer = {{"link", link},
                   {"file_name", name},
                   {"requests", count},
                   {"remaining", allowed - count},
                   {"message", "Your quota will be renewed in " + reset.inWords + " (" +
                                   reset.utcText + ") ts=" + std::to_string(ts) + " "},
                   {"reset_time", reset.inWords},
                   {"reset_time_utc", reset.utc}};
    // The JSON type keeps the order of insertion, so these two land after the quota fields and
    // "ts" comes last. An anonymous answer has neither of them.
    if (user) {
        answer["uk"] = "count_uid_" + std::to_string(user->user_id);
        answer["uid"] = user->user_id;
    }
    answer["ts"] = ts;
    return JsonAnswer(200, answer);
}

HttpAnswer RestFake::File(const RecordedRequest& request) {
    // /download/<hex>/subfile/<name>
    const std::string path = request.Path();
    // "/download/" is 10 characters long and the key runs to the next slash: in
    // "/download/00ab/subfile/x.srt" that slash is at 14, which gives 4 characters, "00ab".
    const std::string hex = path.substr(10, path.find('/', 10) - 10);
    const auto it = links_.find(hex);
    // The link is whole: its key and the name it was made with.
    if (request.method != "GET" || it == links_.end() ||
        path != "/download/" + hex + "/subfile/" + EncodePath(it->second.fileName))
        return {404, {{"Content-Type", "text/html"}}, "<html><body>Not found</body></html>"};
    // Counts only fetches that found their file. The link is not used up, so it can be fetched
    // again, and no token or key is asked for.
    ++linkFetches_;
    return {200, {{"Content-Type", "text/plain; charset=utf-8"}}, it->second.content};
}

} // namespace quenmark::test
