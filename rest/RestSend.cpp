#include "rest/RestService.h"

#include "rest/RestPolicy.h"
#include "rest/RestUrls.h"
#include "service/AntiFreeze.h"

#include <algorithm>

namespace quenmark {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kAdvertisedPerSecond = 5;

std::optional<std::size_t> Count(const std::string* value) {
    if (value == nullptr || value->empty() || value->size() > 6 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<std::size_t>(std::stoul(*value));
}

} // namespace

bool RestService::Wait(milliseconds duration) {
    RestClock& clock = *options_.clock;
    const std::int64_t until = clock.SteadyMs() + duration.count();
    for (std::int64_t now = clock.SteadyMs(); now < until; now = clock.SteadyMs()) {
        clock.Sleep(std::min(milliseconds(until - now), milliseconds(20)));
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
    const auto left = std::chrono::duration_cast<milliseconds>(slot->time_since_epoch()) -
                      milliseconds(options_.clock->WallMs());
    if (left > milliseconds::zero() && !Wait(left + milliseconds(1)))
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
                                         const std::optional<std::string>& body,
                                         RestRequestKind kind, bool authorised) {
    if (auto refused = KeepWithinBudget(kind == RestRequestKind::LogIn))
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
    request.atMostOnce = kind == RestRequestKind::Download;
    CurlResult result = transport_->Perform(request);
    if (!result.response)
        return {std::nullopt, Failure(FailureKindOf(result.failure), result.detail)};
    ObserveRateHeaders(*result.response);
    return {std::move(result.response), std::nullopt};
}

RestService::Reply RestService::Send(const std::string& method, const std::string& path,
                                     const std::string& query,
                                     const std::optional<std::string>& body, bool authorised) {
    const RestRequestKind kind = RequestKindOf(method, path);
    const RestPolicyOptions policy{options_.maxRetryAfter, options_.unavailableWait,
                                   options_.userAgent};
    std::string url = RestUrl(endpoint_, path, query);
    RestAttempt attempt;
    for (;;) {
        Reply reply = SendOnce(method, url, body, kind, authorised);
        if (!reply.response)
            return reply;
        const bool canLogInAgain =
            authorised && !SessionToken().empty() && !relogging_ && !username_.empty();
        RestDecision decision =
            DecideRest(*reply.response, url, kind, attempt, canLogInAgain, policy);
        attempt = decision.next;
        switch (decision.step) {
        case RestStep::Follow:
            url = std::move(decision.url);
            break;
        case RestStep::Wait:
            if (!Wait(decision.wait))
                return {std::nullopt, Failure(FailureKind::Cancelled)};
            break;
        case RestStep::LogInAgain: {
            const CallResult again = LogInNow();
            if (!again.Ok())
                return {std::nullopt, again.Failure()};
            if (SessionToken().empty())
                return reply;
            // The log-in may have moved the session to another host.
            url = RestUrl(endpoint_, path, query);
            break;
        }
        case RestStep::Fail:
            return {std::nullopt, Failure(decision.failure, std::move(decision.detail))};
        case RestStep::Done:
            return reply;
        }
    }
}

} // namespace quenmark
