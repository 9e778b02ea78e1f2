#include "workflow/ServiceSession.h"

#include "platform/TextRules.h"
#include "service/SubtitleService.h"

namespace quenmark {

SessionKind SessionKindOf(const LogInFields& logIn, std::string_view token, bool apiKeySet) {
    if (logIn.failure)
        return SessionKind::NoAnswer;
    if (!token.empty())
        return SessionKind::Account;
    // With an API key and no account the service hands out no token, and
    // that is a working session, not a refused log-in.
    if (apiKeySet && logIn.token.value_or("").empty() &&
        Trimmed(logIn.status.value_or("")) == "200 OK")
        return SessionKind::Anonymous;
    return SessionKind::Refused;
}

ServiceSession::ServiceSession(ServiceSettings settings)
    : ServiceSession(std::move(settings), Options{}) {}

ServiceSession::ServiceSession(ServiceSettings settings, Options options)
    : settings_(std::move(settings)), options_(options) {
    MadeService made = MakeService(settings_);
    service_ = std::move(made.service);
    keeping_ = made.keeping;
}

ServiceSession::~ServiceSession() = default;

void ServiceSession::Apply(ServiceSettings settings) {
    if (!service_->SessionToken().empty())
        quenmark::LogOut(*service_);
    MadeService made = MakeService(settings);
    retired_.push_back(std::move(service_));
    service_ = std::move(made.service);
    keeping_ = made.keeping;
    settings_ = std::move(settings);
    kind_ = SessionKind::None;
}

std::string ServiceSession::Token() const {
    return service_->SessionToken();
}

LogInFields ServiceSession::Start() {
    // The service may be replaced while the log-in waits (new settings):
    // the answer then belongs to the retired one.
    SubtitleService* service = service_.get();
    const std::string username = settings_.username;
    const std::string password = settings_.password;
    LogInFields logIn = options_.keepAcrossRuns ? LogInKept(*service, keeping_, username, password)
                                                : quenmark::LogIn(*service, username, password);
    if (service == service_.get())
        kind_ = SessionKindOf(logIn, service->SessionToken(), ApiKeySet());
    return logIn;
}

DownloadInfoTexts ServiceSession::RefreshPanel() {
    return RefreshDownloadInfo(*service_);
}

PanelLines ServiceSession::PanelFor(const DownloadInfoTexts& texts) const {
    if (Anonymous())
        return {std::string(kAnonymousCheckedText),
                AnonymousDownloadText(texts.limit, kDownloadLimitText),
                AnonymousDownloadText(texts.count, kDownloadCountText)};
    return {texts.checkedBy, texts.limit, texts.count};
}

CallResult ServiceSession::Search(std::string_view languageText, const SearchRequest& request) {
    return RunSearch(*service_, languageText, request);
}

DownloadOutcome ServiceSession::Download(const DownloadRequest& row, DownloadTarget target) {
    target.format = settings_.subFormat;
    return DownloadSubtitle(*service_, row, target);
}

void ServiceSession::KeepAlive() {
    quenmark::KeepAlive(*service_);
}

void ServiceSession::LogOut() {
    quenmark::LogOut(*service_);
}

void ServiceSession::Close(const std::function<void()>& events, std::chrono::milliseconds limit) {
    LogOutAtClose(*service_, events, limit);
}

EndedSession ServiceSession::EndKept() {
    return EndKeptSession(keeping_, settings_.username, settings_.password);
}

} // namespace quenmark
