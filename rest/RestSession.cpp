#include "rest/RestService.h"

#include "platform/JsonText.h"
#include "rest/RestAnswers.h"
#include "rest/RestDocuments.h"
#include "rest/RestUrls.h"

namespace quenmark {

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
    CallResult result = LogOut();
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

CallResult RestService::LogOut() {
    if (SessionToken().empty() || keepSession_)
        return StatusDocument("200 OK");
    const Reply reply = Send("DELETE", "/logout", "", std::nullopt, true);
    SetSessionToken({});
    if (!reply.response)
        return *reply.failure;
    return StatusDocument(reply.response->status / 100 == 2 ? "200 OK"
                                                            : reply.response->StatusLine());
}

} // namespace quenmark
