#pragma once

// The terminal's REST session, kept from one command to the next.
//
// With an account on the REST service, every quenmark-cli command used to log
// in and out again, and the service allows 30 log-ins an hour. So the token
// a log-in brings is kept in a file of its own in the user's cache folder
// ($XDG_CACHE_HOME/quenmark, else ~/.cache/quenmark), mode 0600, named after
// the endpoint and the user name; the password is never written, only a
// salted digest (PBKDF2) of the user name and password that made the
// session. Later commands with the same credentials reuse it until it is a
// day old or the service answers 401 (the service then logs in again once,
// and the new token is kept); other credentials log in anew. A command's
// log-out leaves the session open; `quenmark-cli session --logout` ends it.
//
// The XML-RPC service, an anonymous session and a missing cache folder keep
// nothing: the log-in and log-out are the plain ones.

#include "service/CallFailure.h"
#include "workflow/Session.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quenmark {

class SessionKeeping;
class SubtitleService;

// $XDG_CACHE_HOME/quenmark (when absolute), else $HOME/.cache/quenmark;
// nullopt when neither is set.
std::optional<std::filesystem::path> KeptSessionFolder();

// The file for one endpoint and user name in `folder`.
std::filesystem::path KeptSessionFile(const std::filesystem::path& folder,
                                      const std::string& endpoint, const std::string& username);

// LogIn(), reusing and keeping the session as described above; `keeping`
// is the service's own (null: the plain log-in).
LogInFields LogInKept(SubtitleService& service, SessionKeeping* keeping,
                      const std::string& username, const std::string& password);

struct EndedSession {
    bool kept = false; // there was a kept session to end
    std::optional<CallFailure> failure;
};
// Ends the kept session of that user: DELETE /logout, and the file removed
// (also when the service could not be told).
EndedSession EndKeptSession(SessionKeeping* keeping, const std::string& username,
                            const std::string& password);

} // namespace quenmark
