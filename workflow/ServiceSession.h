#pragma once

#include "service/CallFailure.h"
#include "workflow/CloseLogOut.h"
#include "workflow/Download.h"
#include "workflow/KeptSession.h"
#include "workflow/Search.h"
#include "workflow/ServiceChoice.h"
#include "workflow/Session.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark {

// What the last log-in made of the session.
enum class SessionKind {
    None,      // no log-in yet (or new settings since)
    Account,   // the service gave a token
    Anonymous, // the REST service with an API key and no account: no token, and it works
    Refused,   // the service answered and gave no session (or an answer that could not be read)
    NoAnswer,  // the log-in brought no answer
};

// The one rule: `token` is the service's after the log-in, `apiKeySet`
// whether the settings name an API key.
SessionKind SessionKindOf(const LogInFields& logIn, std::string_view token, bool apiKeySet);

// The session panel's download lines after a refresh; each one that is
// unset stays as it was.
struct PanelLines {
    std::optional<std::string> checkedBy;
    std::optional<std::string> limit;
    std::optional<std::string> count;
};

// The one owner of a session, for the window and the terminal alike: the
// settings, the service they name, the services retired while a call of
// theirs may still wait, the kept session (KeptSession.h) and the log-out
// at close (CloseLogOut.h). Every step raises nothing.
class ServiceSession {
public:
    struct Options {
        // An account's REST session is kept from one process to the next
        // (the terminal's commands); else the log-in is the plain one.
        bool keepAcrossRuns = false;
    };

    explicit ServiceSession(ServiceSettings settings);
    ServiceSession(ServiceSettings settings, Options options);
    ~ServiceSession();
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    // New settings, whoever read them: the session in use is logged out,
    // its service retired (a call of it that still waits keeps it) and a
    // new one made. No log-in yet: Kind() is None until Start().
    void Apply(ServiceSettings settings);

    const ServiceSettings& Settings() const { return settings_; }
    bool ApiKeySet() const { return !settings_.apiKey.empty(); }
    SubtitleService& Service() { return *service_; }
    const SubtitleService& Service() const { return *service_; }
    // The service's token now ("" before a log-in or without one).
    std::string Token() const;
    SessionKind Kind() const { return kind_; }
    bool Anonymous() const { return kind_ == SessionKind::Anonymous; }

    // Logs in with the settings' user name and password (kept across runs
    // when the options say so); Kind() follows from the answer.
    LogInFields Start();
    // The day's download figures, and the panel's lines for them.
    DownloadInfoTexts RefreshPanel();
    PanelLines PanelFor(const DownloadInfoTexts& texts) const;
    CallResult Search(std::string_view languageText, const SearchRequest& request);
    // A download in the settings' format.
    DownloadOutcome Download(const DownloadRequest& row, DownloadTarget target);
    void KeepAlive();
    // The plain log-out (a kept session stays open).
    void LogOut();
    // The log-out as a program ends, given up after `limit` (LogOutAtClose).
    void Close(const std::function<void()>& events,
               std::chrono::milliseconds limit = kCloseLogOutTimeOut);
    // Ends the kept session of the settings' user (`session --logout`).
    EndedSession EndKept();

private:
    ServiceSettings settings_;
    Options options_;
    std::unique_ptr<SubtitleService> service_;
    SessionKeeping* keeping_ = nullptr;
    std::vector<std::unique_ptr<SubtitleService>> retired_;
    SessionKind kind_ = SessionKind::None;
};

} // namespace quenmark
