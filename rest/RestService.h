#pragma once

#include "rest/CurlTransport.h"
#include "rest/RequestBudget.h"
#include "rest/RestClock.h"
#include "rest/RestPolicy.h"
#include "rest/RestQuery.h"
#include "service/SubtitleService.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenmark {

struct RestServiceOptions {
    std::string endpoint; // "https://api.opensubtitles.com/api/v1"
    std::string apiKey;   // the consumer key; sent, never logged or shown
    std::string userAgent;
    std::string subFormat = "srt"; // what downloads ask the service to convert to
    // How long a 429's Retry-After may make a call wait, and how long a 502
    // or 503 waits before its one more try (settable for tests).
    std::chrono::milliseconds maxRetryAfter = std::chrono::seconds(10);
    std::chrono::milliseconds unavailableWait = std::chrono::seconds(1);
    std::chrono::milliseconds connectTimeOut = kRestConnectTimeOut;
    std::chrono::milliseconds silenceTimeOut = kRestSilenceTimeOut;
    std::chrono::milliseconds totalTimeOut = kRestTotalTimeOut;
    // Where the request budget shared with the user's other Quenmark
    // processes lives; empty: QUENMARK_BUDGET_FOLDER's, else RequestBudget's
    // default folder (BudgetPlaceFromEnvironment).
    std::filesystem::path budgetFolder;
    // The budget's limits; nullopt: the service's own (or the rules file of
    // QUENMARK_BUDGET_FOLDER when that names the folder).
    std::optional<BudgetRules> budgetRules;
    // The budget's clock and every wait's; null: the system's.
    std::shared_ptr<RestClock> clock;
    // The longest a call waits for the budget before it fails as rate
    // limited (past ten log-ins a minute, say).
    std::chrono::milliseconds maxBudgetWait = std::chrono::seconds(90);
};

// The service's REST interface (JSON over HTTPS with an API key), with its
// answers turned into the XML-RPC service's documents. One connection is
// kept for the session; requests keep within the service's rate limits
// (RequestBudget, shared with the user's other processes), follow its
// canonical-query redirects on the same host, wait out a 429, try a 502/503
// once more (never a POST /download: it may have spent a download) and log
// in again once when the token expired. While a call waits, the anti-freeze
// runs.
class RestService final : public SubtitleService, public SessionKeeping {
public:
    explicit RestService(RestServiceOptions options);
    ~RestService() override;

    CallResult LogIn(const std::string& username, const std::string& password) override;
    CallResult LogOut() override;
    CallResult NoOperation() override;
    CallResult DownloadInfo() override;
    CallResult SearchByHash(const std::string& languages, const std::string& movieHash,
                            std::int64_t movieByteSize) override;
    CallResult SearchByImdbId(const std::string& languages, std::int32_t imdbId) override;
    CallResult SearchByTitle(const std::string& languages, const TitleQuery& title) override;
    // POST /download spends one download and gives a link; the link is
    // fetched (again on a failure, never with a second POST).
    DownloadResult Download(const DownloadRequest& row) override;
    std::optional<std::string> LanguageProblem(const std::string& languages) const override;
    std::string HostName() const override;

    // The configured endpoint.
    const std::string& Endpoint() const override { return options_.endpoint; }
    // Where requests go now: the endpoint, or the log-in's own host.
    const std::string& CurrentEndpoint() const override { return endpoint_; }

    // A session another process logged in: nothing is sent; the answer is
    // the one LogIn gives. `endpoint` is the log-in's host, taken only when
    // it stays in the endpoint's domain. A 401 logs in again with the
    // password.
    CallResult ResumeSession(const std::string& username, const std::string& password,
                             const std::string& token, const std::string& endpoint) override;
    // Runs after every log-in with an account (a log-in again too), whether
    // it brought a token or was refused.
    void OnSessionChange(std::function<void()> hook) override {
        onSessionChange_ = std::move(hook);
    }
    // Kept: LogOut() leaves the session open for the next process; EndSession()
    // ends it.
    void KeepSessionOnLogOut(bool keep) override { keepSession_ = keep; }
    CallResult EndSession() override;

private:
    // A request's end: the final response, or why there is none.
    struct Reply {
        std::optional<CurlResponse> response;
        std::optional<CallFailure> failure;
    };
    // Sends a request and follows the answers' policy (DecideRest): the
    // final response, or why there is none (RestSend.cpp).
    Reply Send(const std::string& method, const std::string& path, const std::string& query,
               const std::optional<std::string>& body, bool authorised);
    Reply SendOnce(const std::string& method, const std::string& url,
                   const std::optional<std::string>& body, RestRequestKind kind, bool authorised);
    bool Wait(std::chrono::milliseconds duration);
    std::optional<CallFailure> KeepWithinBudget(bool logIn);
    void ObserveRateHeaders(const CurlResponse& response);
    // `whenNothing`: the query to send when `search` finds no row.
    CallResult Search(const std::string& languages, RestSearch search,
                      std::optional<RestSearch> whenNothing);
    CallResult LogInNow();
    DownloadResult FetchLink(const std::string& link);
    CallFailure Failure(FailureKind kind, std::string detail = {}) const;

    RestServiceOptions options_;
    std::unique_ptr<CurlTransport> transport_;
    std::string endpoint_;
    std::string username_;
    std::string password_;
    bool relogging_ = false;
    bool keepSession_ = false;
    std::function<void()> onSessionChange_;
    RequestBudget budget_;
    // What the service last said of the day's downloads, for the panel of a
    // session without user info.
    std::optional<std::int64_t> allowedDownloads_;
    std::optional<std::int64_t> downloadsCount_;
    std::optional<std::int64_t> userId_;
};

} // namespace quenmark
