#include "rest/RestService.h"

#include "platform/JsonText.h"
#include "platform/TextRules.h"
#include "platform/XmlText.h"
#include "rest/RestAnswers.h"
#include "rest/RestDocuments.h"
#include "rest/RestLanguages.h"
#include "rest/RestQuery.h"
#include "rest/RestUrls.h"
#include "service/AntiFreeze.h"

#include <algorithm>
#include <thread>

namespace quenmark {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kMaxRedirects = 3;
constexpr int kMaxRateLimitTries = 3;
constexpr std::size_t kAdvertisedPerSecond = 5;
constexpr std::size_t kMaxReasonBytes = 300;
// A download link is fetched at most this often before the download fails.
constexpr int kMaxLinkTries = 3;

FailureKind KindOf(CurlFailure failure) {
    switch (failure) {
    case CurlFailure::NameResolution:
        return FailureKind::NameResolution;
    case CurlFailure::ConnectRefused:
        return FailureKind::ConnectRefused;
    case CurlFailure::ConnectTimeOut:
        return FailureKind::ConnectTimeOut;
    case CurlFailure::Tls:
        return FailureKind::Tls;
    case CurlFailure::TooLarge:
        return FailureKind::TooLarge;
    case CurlFailure::ReadTimeOut:
        return FailureKind::ReadTimeOut;
    case CurlFailure::TooSlow:
        return FailureKind::TookTooLong;
    case CurlFailure::Busy:
        return FailureKind::TooManyAtOnce;
    case CurlFailure::Cancelled:
        return FailureKind::Cancelled;
    case CurlFailure::BadEncoding:
        return FailureKind::NotGzip;
    case CurlFailure::NotHttp:
        return FailureKind::BadAnswer;
    case CurlFailure::ConnectFailed:
    case CurlFailure::Other:
    case CurlFailure::None:
        break;
    }
    return FailureKind::ConnectionLost;
}

// What the same link would bring again: the host's answer, not the way to it.
bool Lasting(CurlFailure failure) {
    return failure == CurlFailure::TooLarge || failure == CurlFailure::BadEncoding ||
           failure == CurlFailure::NotHttp;
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsWebAddress(std::string_view url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Retry-After in seconds (the service sends seconds); 1 when missing or
// unreadable.
milliseconds RetryAfter(const CurlResponse& response) {
    for (const char* name : {"Retry-After", "RateLimit-Reset"}) {
        const std::string* value = response.Header(name);
        if (value == nullptr || value->empty() || value->size() > 6 ||
            !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        return std::chrono::seconds(std::stoi(*value));
    }
    return std::chrono::seconds(1);
}

std::optional<std::size_t> Count(const std::string* value) {
    if (value == nullptr || value->empty() || value->size() > 6 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<std::size_t>(std::stoul(*value));
}

// A page for people (a gateway's or a CDN's), not the service's JSON.
bool IsHtmlPage(const CurlResponse& response) {
    const std::string* type = response.Header("Content-Type");
    if (type != nullptr && LowerAscii(*type).find("text/html") != std::string::npos)
        return true;
    const auto first = response.body.find_first_not_of(" \t\r\n");
    return first != std::string::npos && response.body[first] == '<';
}

// The status line, with the reason the service gives in X-Reason (one line
// of printable text, capped).
std::string StatusWithReason(const CurlResponse& response) {
    std::string line = response.StatusLine();
    const std::string* reason = response.Header("X-Reason");
    if (reason == nullptr)
        return line;
    std::string clean;
    for (const char c : *reason)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && clean.size() < kMaxReasonBytes)
            clean += c;
    if (!clean.empty())
        line += ": " + clean;
    return line;
}

// What a gateway's refusal page hints at as the cause, if anything.
std::string GatewayDetail(const CurlResponse& response, const std::string& userAgent) {
    std::string detail = response.StatusLine();
    const std::string page = LowerAscii(response.body.substr(0, 64 * 1024));
    if (page.find("user-agent") != std::string::npos ||
        page.find("user agent") != std::string::npos)
        detail += "; its page names the User-Agent header, which was \"" + userAgent + "\"";
    else if (page.find("header") != std::string::npos)
        detail += "; its page names a request header";
    return detail;
}

// Failures after which a POST /download may have spent a download.
bool DownloadMayCount(const CallFailure& failure) {
    switch (failure.kind) {
    case FailureKind::HttpStatus:
    case FailureKind::ConnectionLost:
    case FailureKind::ReadTimeOut:
    case FailureKind::TookTooLong:
    case FailureKind::BadAnswer:
    case FailureKind::NotGzip:
    case FailureKind::TooLarge:
        return true;
    case FailureKind::GatewayRefused:
        return !failure.detail.starts_with("403");
    default:
        return false;
    }
}

std::string HostOf(const std::string& url) {
    std::string_view rest = url;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The scheme's default port is left out, as the Host header does.
    for (std::string_view dflt : {":443", ":80"})
        if (rest.size() > dflt.size() && rest.substr(rest.size() - dflt.size()) == dflt &&
            ((dflt == ":443") == (url.rfind("https:", 0) == 0)))
            rest.remove_suffix(dflt.size());
    return std::string(rest);
}

} // namespace

// A request's end: the final response, or why there is none.
struct RestService::Reply {
    std::optional<CurlResponse> response;
    std::optional<CallFailure> failure;
};

RestService::RestService(RestServiceOptions options)
    : options_(std::move(options)), endpoint_(options_.endpoint), budget_(options_.budgetFolder) {
    CurlOptions curl;
    curl.userAgent = options_.userAgent;
    curl.connectTimeOut = options_.connectTimeOut;
    curl.silenceTimeOut = options_.silenceTimeOut;
    curl.totalTimeOut = options_.totalTimeOut;
    curl.idle = [] { return AntiFreeze::Instance().Dispatch(); };
    transport_ = std::make_unique<CurlTransport>(std::move(curl));
}

RestService::~RestService() = default;

CallFailure RestService::Failure(FailureKind kind, std::string detail) const {
    return CallFailure{kind, HostOf(endpoint_), std::move(detail)};
}

std::string RestService::HostName() const {
    return HostOf(endpoint_);
}

bool RestService::Wait(milliseconds duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        std::this_thread::sleep_for(std::min(left, milliseconds(20)));
        if (!AntiFreeze::Instance().Dispatch())
            return false;
    }
    return true;
}

std::optional<CallFailure> RestService::KeepWithinBudget(bool logIn) {
    const auto slot = budget_.Reserve(logIn, options_.maxBudgetWait);
    if (!slot)
        return Failure(FailureKind::RateLimited,
                       logIn ? "the service allows one log-in a second, 10 a minute, 30 an hour"
                             : "the service allows 5 requests a second");
    const auto left = *slot - std::chrono::system_clock::now();
    if (left > std::chrono::system_clock::duration::zero() &&
        !Wait(std::chrono::duration_cast<milliseconds>(left) + milliseconds(1)))
        return Failure(FailureKind::Cancelled);
    return std::nullopt;
}

void RestService::ObserveRateHeaders(const CurlResponse& response) {
    auto remaining = Count(response.Header("X-RateLimit-Remaining-Second"));
    auto limit = Count(response.Header("X-RateLimit-Limit-Second"));
    if (!remaining) {
        remaining = Count(response.Header("RateLimit-Remaining"));
        limit = Count(response.Header("RateLimit-Limit"));
    }
    if (response.status == 429)
        remaining = 0;
    if (remaining)
        budget_.Observe(limit.value_or(kAdvertisedPerSecond), *remaining);
}

RestService::Reply RestService::SendOnce(const std::string& method, const std::string& url,
                                         const std::optional<std::string>& body, bool authorised) {
    if (auto refused =
            KeepWithinBudget(url.find("/login") != std::string::npos && method == "POST"))
        return {std::nullopt, std::move(refused)};
    CurlRequest request;
    request.method = method;
    request.url = url;
    request.headers = {"Api-Key: " + options_.apiKey, "Accept: application/json"};
    if (const std::string token = SessionToken(); authorised && !token.empty())
        request.headers.push_back("Authorization: Bearer " + token);
    if (body) {
        request.headers.emplace_back("Content-Type: application/json");
        request.body = body;
    }
    // A download asked for is a download spent: never sent twice.
    request.atMostOnce = method == "POST" && url.find("/download") != std::string::npos;
    CurlResult result = transport_->Perform(request);
    if (!result.response)
        return {std::nullopt, Failure(KindOf(result.failure), result.detail)};
    ObserveRateHeaders(*result.response);
    return {std::move(result.response), std::nullopt};
}

RestService::Reply RestService::Send(const std::string& method, const std::string& path,
                                     const std::string& query,
                                     const std::optional<std::string>& body, bool authorised) {
    std::string url = RestUrl(endpoint_, path, query);
    int redirects = 0;
    int rateLimited = 0;
    // A POST /download that failed may have spent a download: never again.
    bool retriedUnavailable = method == "POST" && path == "/download";
    bool relogged = false;
    for (;;) {
        Reply reply = SendOnce(method, url, body, authorised);
        if (!reply.response)
            return reply;
        const CurlResponse& response = *reply.response;
        const int status = response.status;
        if (IsRedirect(status) && redirects < kMaxRedirects) {
            // Every header goes again; only a redirect on the same host is followed.
            const std::string* location = response.Header("Location");
            const auto next = location ? SameHostRedirect(url, *location) : std::nullopt;
            if (!next)
                return {std::nullopt, Failure(FailureKind::HttpStatus, response.StatusLine())};
            url = *next;
            ++redirects;
            continue;
        }
        if (status == 429) {
            if (++rateLimited >= kMaxRateLimitTries)
                return {std::nullopt, Failure(FailureKind::RateLimited, response.StatusLine())};
            if (!Wait(std::min(RetryAfter(response), options_.maxRetryAfter)))
                return {std::nullopt, Failure(FailureKind::Cancelled)};
            continue;
        }
        if ((status == 502 || status == 503) && !retriedUnavailable) {
            retriedUnavailable = true;
            if (!Wait(options_.unavailableWait))
                return {std::nullopt, Failure(FailureKind::Cancelled)};
            continue;
        }
        if ((status == 403 || status == 503) && IsHtmlPage(response))
            return {std::nullopt, Failure(FailureKind::GatewayRefused,
                                          GatewayDetail(response, options_.userAgent))};
        if (status == 403) {
            const auto error = ParseErrorBody(response.body);
            return {std::nullopt,
                    Failure(FailureKind::ApiKeyRefused, error ? error->Text() : std::string())};
        }
        // An expired token: log in again once, then repeat the call. A 401
        // from the log-in itself is final.
        if (status == 401 && authorised && !SessionToken().empty() && !relogged && !relogging_ &&
            !username_.empty()) {
            relogged = true;
            const CallResult again = LogInNow();
            if (!again.Ok())
                return {std::nullopt, again.Failure()};
            if (SessionToken().empty())
                return reply;
            url = RestUrl(endpoint_, path, query);
            continue;
        }
        if (status >= 500)
            return {std::nullopt, Failure(FailureKind::HttpStatus, response.StatusLine())};
        return reply;
    }
}

CallResult RestService::ResumeSession(const std::string& username, const std::string& password,
                                      const std::string& token, const std::string& endpoint) {
    username_ = username;
    password_ = password;
    SetSessionToken(token);
    endpoint_ = options_.endpoint;
    userId_.reset();
    if (!endpoint.empty() && endpoint != endpoint_) {
        // Only where a log-in could have moved the session.
        const auto host = HostOf(endpoint);
        const auto moved = EndpointOnHost(options_.endpoint, host.substr(0, host.rfind(':')));
        if (moved && HostOf(*moved) == host)
            endpoint_ = *moved;
    }
    return LogInDocument(SessionToken(), "200 OK");
}

CallResult RestService::EndSession() {
    // An expired token has nothing left to end: no log-in just to log out.
    const bool keep = keepSession_;
    keepSession_ = false;
    relogging_ = true;
    CallResult result = LogOut(SessionToken());
    relogging_ = false;
    keepSession_ = keep;
    return result;
}

CallResult RestService::LogIn(const std::string& username, const std::string& password) {
    username_ = username;
    password_ = password;
    SetSessionToken({});
    endpoint_ = options_.endpoint;
    userId_.reset();
    return LogInNow();
}

CallResult RestService::LogInNow() {
    if (username_.empty() && password_.empty()) {
        // An anonymous session has no token: one cheap request checks the
        // key and the way to the service.
        const Reply reply = Send("GET", "/infos/formats", "", std::nullopt, false);
        if (!reply.response)
            return *reply.failure;
        return LogInDocument("", reply.response->status / 100 == 2 ? "200 OK"
                                                                   : reply.response->StatusLine());
    }
    relogging_ = true;
    const std::string body =
        "{\"username\":" + JsonQuoted(username_) + ",\"password\":" + JsonQuoted(password_) + "}";
    const std::string home = options_.endpoint;
    endpoint_ = home;
    const Reply reply = Send("POST", "/login", "", body, false);
    relogging_ = false;
    if (!reply.response)
        return *reply.failure;
    const CurlResponse& response = *reply.response;
    if (response.status / 100 != 2) {
        // The old token is no good either (the log-in again after a 401).
        SetSessionToken({});
        if (onSessionChange_)
            onSessionChange_();
        return LogInDocument("", response.StatusLine());
    }
    const auto parsed = ParseLogInAnswer(response.body);
    if (!parsed)
        return Failure(FailureKind::BadAnswer, parsed.problem);
    SetSessionToken(parsed.value->token);
    allowedDownloads_ = parsed.value->allowedDownloads;
    userId_ = parsed.value->userId;
    // Members' accounts have a host of their own: every later call goes there.
    if (!parsed.value->baseUrl.empty()) {
        if (const auto moved = EndpointOnHost(home, parsed.value->baseUrl))
            endpoint_ = *moved;
    }
    if (onSessionChange_)
        onSessionChange_();
    return LogInDocument(SessionToken(), "200 OK");
}

CallResult RestService::LogOut(const std::string&) {
    if (SessionToken().empty() || keepSession_)
        return StatusDocument("200 OK");
    const Reply reply = Send("DELETE", "/logout", "", std::nullopt, true);
    SetSessionToken({});
    if (!reply.response)
        return *reply.failure;
    return StatusDocument(reply.response->status / 100 == 2 ? "200 OK"
                                                            : reply.response->StatusLine());
}

CallResult RestService::NoOperation(const std::string&) {
    // Nothing to keep alive: the token lasts a day and the service asks for
    // no calls the user did not ask for.
    return StatusDocument("200 OK");
}

CallResult RestService::DownloadInfo(const std::string&) {
    if (!SessionToken().empty()) {
        const Reply reply = Send("GET", "/infos/user", "", std::nullopt, true);
        if (!reply.response)
            return *reply.failure;
        if (reply.response->status / 100 != 2)
            return StatusDocument(reply.response->StatusLine());
        const auto info = ParseUserInfoAnswer(reply.response->body);
        if (!info)
            return Failure(FailureKind::BadAnswer, info.problem);
        if (info.value->allowedDownloads)
            allowedDownloads_ = info.value->allowedDownloads;
        if (info.value->downloadsCount)
            downloadsCount_ = info.value->downloadsCount;
        if (info.value->userId)
            userId_ = info.value->userId;
    }
    // Without a session only what the service last told us is known.
    return DownloadLimitsDocument({allowedDownloads_, downloadsCount_, userId_});
}

std::optional<std::string> RestService::LanguageProblem(const std::string& languages) const {
    const RestLanguageFilter filter = ParseLanguageBox(languages);
    if (filter.unknown)
        return UnknownLanguageMessage(*filter.unknown);
    return std::nullopt;
}

CallResult RestService::Search(const std::string&, const std::string& languages, RestSearch search,
                               std::optional<RestSearch> whenNothing) {
    const RestLanguageFilter filter = ParseLanguageBox(languages);
    if (filter.unknown)
        return Failure(FailureKind::Refused, UnknownLanguageMessage(*filter.unknown));
    search.languages = filter.codes;
    std::vector<RestSearchPage> pages;
    std::size_t rows = 0;
    for (int page = 1;; ++page) {
        search.page = page;
        const Reply reply = Send("GET", "/subtitles", CanonicalQuery(search), std::nullopt, true);
        if (!reply.response)
            return *reply.failure;
        const CurlResponse& response = *reply.response;
        if (response.status / 100 != 2) {
            // The service answered and refused: its status reaches the page.
            return SearchDocument({}, StatusWithReason(response));
        }
        auto parsed = ParseSearchPage(response.body, search.moviehash);
        if (!parsed)
            return Failure(FailureKind::BadAnswer, parsed.problem);
        rows += parsed.value->rows.size();
        // A page short of what a page holds is the last, whatever total_pages
        // claims.
        const auto holds = parsed.value->perPage > 0
                               ? static_cast<std::size_t>(parsed.value->perPage)
                               : kRestPageSize;
        const bool more = page < parsed.value->totalPages && page < kMaxRestPages &&
                          parsed.value->items >= holds && !parsed.value->rows.empty();
        pages.push_back(std::move(*parsed.value));
        if (!more || rows >= kMaxAnswerRows)
            break;
    }
    if (rows == 0 && whenNothing)
        return Search({}, languages, std::move(*whenNothing), std::nullopt);
    return SearchDocument(pages);
}

CallResult RestService::SearchByHash(const std::string& token, const std::string& languages,
                                     const std::string& movieHash, std::int64_t) {
    RestSearch search;
    search.moviehash = movieHash;
    return Search(token, languages, std::move(search), std::nullopt);
}

CallResult RestService::SearchByImdbId(const std::string& token, const std::string& languages,
                                       std::int32_t imdbId) {
    // A TV show's id finds nothing as imdb_id: the service wants it as
    // parent_imdb_id, and one more query asks for it so.
    RestSearch search;
    search.imdb_id = std::to_string(imdbId);
    RestSearch show;
    show.parent_imdb_id = search.imdb_id;
    return Search(token, languages, std::move(search), std::move(show));
}

CallResult RestService::SearchByTitle(const std::string& token, const std::string& languages,
                                      const TitleQuery& title) {
    RestSearch search;
    search.query = title.query;
    search.season_number = title.season;
    search.episode_number = title.episode;
    return Search(token, languages, std::move(search), std::nullopt);
}

DownloadResult RestService::Download(const std::string&, const DownloadRequest& row) {
    if (!AllDigits(row.IDSubtitleFile))
        return Failure(FailureKind::Refused, "the row names no file to download");
    const Reply reply = Send("POST", "/download", "",
                             "{\"file_id\":" + row.IDSubtitleFile +
                                 ",\"sub_format\":" + JsonQuoted(options_.subFormat) + "}",
                             true);
    if (!reply.response) {
        CallFailure failure = *reply.failure;
        failure.downloadMayCount = DownloadMayCount(failure);
        return failure;
    }
    const CurlResponse& response = *reply.response;
    const auto answer = ParseDownloadAnswer(response.body);
    if (response.status == 406) {
        const std::optional<std::int64_t> used =
            answer ? answer.value->requests : std::optional<std::int64_t>();
        if (used)
            downloadsCount_ = used;
        return Failure(FailureKind::QuotaExhausted,
                       QuotaMessage(used, answer ? answer.value->resetTimeUtc : std::string()));
    }
    if (response.status / 100 != 2) {
        const auto error = ParseErrorBody(response.body);
        return Failure(
            response.status == 401 || response.status / 100 == 4 ? FailureKind::Refused
                                                                 : FailureKind::HttpStatus,
            error ? StatusWithReason(response) + ": " + error->Text() : StatusWithReason(response));
    }
    if (!answer) {
        CallFailure failure = Failure(FailureKind::BadAnswer, answer.problem);
        failure.downloadMayCount = true;
        return failure;
    }
    if (!IsWebAddress(answer.value->link))
        return Failure(FailureKind::BadAnswer, "the answer has no download link");
    if (answer.value->requests)
        downloadsCount_ = answer.value->requests;
    // An anonymous session learns its day's limit only here.
    if (!allowedDownloads_ && answer.value->requests && answer.value->remaining)
        allowedDownloads_ = *answer.value->requests + *answer.value->remaining;
    DownloadResult file = FetchLink(answer.value->link);
    if (!file.Ok())
        return file;
    DownloadedSubtitle& subtitle = file.Subtitle();
    subtitle.fileName = !answer.value->fileName.empty() ? answer.value->fileName : row.SubFileName;
    subtitle.quota = {answer.value->requests, answer.value->remaining, answer.value->resetTimeUtc};
    return file;
}

DownloadResult RestService::FetchLink(const std::string& link) {
    // The link is a file on a download host, not a call: no Api-Key and no
    // token go with it, and the API's rate limit does not count it.
    std::string url = link;
    std::optional<CallFailure> last;
    int redirects = 0;
    for (int tries = 0; tries < kMaxLinkTries;) {
        CurlRequest request;
        request.url = url;
        request.headers = {"Accept: */*"};
        CurlResult result = transport_->Perform(request);
        const std::string host = HostOf(url);
        if (!result.response) {
            if (result.failure == CurlFailure::Cancelled)
                return CallFailure{FailureKind::Cancelled, host, {}};
            last = CallFailure{KindOf(result.failure), host, result.detail};
            if (Lasting(result.failure))
                return *last;
            ++tries;
            continue;
        }
        CurlResponse& response = *result.response;
        if (IsRedirect(response.status) && redirects < kMaxRedirects) {
            // A relative address stays on the link's host.
            const std::string* location = response.Header("Location");
            const auto next = location == nullptr       ? std::nullopt
                              : IsWebAddress(*location) ? std::optional<std::string>(*location)
                                                        : RelativeRedirect(url, *location);
            if (!next)
                return CallFailure{FailureKind::HttpStatus, host, response.StatusLine()};
            url = *next;
            ++redirects;
            continue;
        }
        if (response.status == 404 || response.status == 410)
            return CallFailure{FailureKind::LinkGone, host, response.StatusLine()};
        if (response.status / 100 != 2) {
            last = CallFailure{FailureKind::HttpStatus, host, response.StatusLine()};
            if (response.status < 500 && response.status != 429)
                return *last;
            ++tries;
            if (!Wait(options_.unavailableWait))
                return CallFailure{FailureKind::Cancelled, host, {}};
            continue;
        }
        if (response.body.size() > kMaxRestBodyBytes)
            return CallFailure{FailureKind::TooLarge, host, {}};
        return DownloadedSubtitle{std::move(response.body), {}, {}};
    }
    return last.value_or(Failure(FailureKind::ConnectionLost));
}

} // namespace quenmark
