#pragma once

#include "service/CallFailure.h"
#include "service/DownloadTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quenmark {

// A title search: the query and, for an episode, its season and episode as
// the user typed them (trimmed; either may be empty).
struct TitleQuery {
    std::string query;
    std::string season;
    std::string episode;
};

// The one way to the subtitle service. Every call returns the answer
// document (the service's XML-RPC answer, or the same document built from
// another protocol's answer, so every stylesheet reads both alike) or the
// reason there is none. None throws. `languages` is the language text as the
// user gave it, trimmed. Calls that need the session's token take it from
// SessionToken().
class SubtitleService {
public:
    virtual ~SubtitleService() = default;

    virtual CallResult LogIn(const std::string& username, const std::string& password) = 0;
    virtual CallResult LogOut() = 0;
    // Keeps the session alive.
    virtual CallResult NoOperation() = 0;
    // The download limits of the session (a document with download_limits).
    virtual CallResult DownloadInfo() = 0;

    virtual CallResult SearchByHash(const std::string& languages, const std::string& movieHash,
                                    std::int64_t movieByteSize) = 0;
    virtual CallResult SearchByImdbId(const std::string& languages, std::int32_t imdbId) = 0;
    virtual CallResult SearchByTitle(const std::string& languages, const TitleQuery& title) = 0;

    // Fetches one subtitle of a search answer's row: its text as UTF-8
    // bytes, its file name as the service gives it, and the quota counts
    // when the service sends them. Spends one of the day's downloads.
    virtual DownloadResult Download(const DownloadRequest& row) = 0;

    // A problem with the language text that this service cannot send (a
    // code it does not know), said before anything goes out; nullopt when
    // the text can be sent.
    virtual std::optional<std::string> LanguageProblem(const std::string& /*languages*/) const {
        return std::nullopt;
    }

    // Where the calls go, for messages: the host, with the port when it is
    // not the scheme's default.
    virtual std::string HostName() const = 0;

    // The session's token, kept here and nowhere else: what the last log-in
    // brought, "" before one, without an account or once the session ended.
    // A service that logs in again by itself (after an expired token)
    // replaces it, so callers read it for each call and keep no copy.
    std::string SessionToken() const { return sessionToken_; }
    // Set by the log-in step for a service that does not read its own
    // answers, and by a service that does.
    void SetSessionToken(std::string token) { sessionToken_ = std::move(token); }

private:
    std::string sessionToken_;
};

// What a service whose sessions outlive the process can do besides: take up
// a session another process logged in, and leave it open at log-out. The
// service factory hands it out beside the service it belongs to.
class SessionKeeping {
public:
    virtual ~SessionKeeping() = default;

    // The configured endpoint, and where requests go now (the log-in's own host).
    virtual const std::string& Endpoint() const = 0;
    virtual const std::string& CurrentEndpoint() const = 0;
    // Nothing is sent; the answer is the one LogIn gives. `endpoint` is the
    // log-in's host, taken only when it stays in the endpoint's domain.
    virtual CallResult ResumeSession(const std::string& username, const std::string& password,
                                     const std::string& token, const std::string& endpoint) = 0;
    // Runs after every log-in with an account (a log-in again too).
    virtual void OnSessionChange(std::function<void()> hook) = 0;
    // Kept: LogOut() leaves the session open; EndSession() ends it.
    virtual void KeepSessionOnLogOut(bool keep) = 0;
    virtual CallResult EndSession() = 0;

protected:
    SessionKeeping() = default;
    SessionKeeping(const SessionKeeping&) = default;
    SessionKeeping& operator=(const SessionKeeping&) = default;
};

} // namespace quenmark
