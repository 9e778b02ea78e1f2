#pragma once

#include "service/CallFailure.h"
#include "service/DownloadTypes.h"

#include <cstdint>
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
// user gave it, trimmed.
class SubtitleService {
public:
    virtual ~SubtitleService() = default;

    virtual CallResult LogIn(const std::string& username, const std::string& password) = 0;
    virtual CallResult LogOut(const std::string& token) = 0;
    // Keeps the session alive.
    virtual CallResult NoOperation(const std::string& token) = 0;
    // The download limits of the session (a document with download_limits).
    virtual CallResult DownloadInfo(const std::string& token) = 0;

    virtual CallResult SearchByHash(const std::string& token, const std::string& languages,
                                    const std::string& movieHash, std::int64_t movieByteSize) = 0;
    virtual CallResult SearchByImdbId(const std::string& token, const std::string& languages,
                                      std::int32_t imdbId) = 0;
    virtual CallResult SearchByTitle(const std::string& token, const std::string& languages,
                                     const TitleQuery& title) = 0;

    // Fetches one subtitle of a search answer's row: its text as UTF-8
    // bytes, its file name as the service gives it, and the quota counts
    // when the service sends them. Spends one of the day's downloads.
    virtual DownloadResult Download(const std::string& token, const DownloadRequest& row) = 0;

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

} // namespace quenmark
