#pragma once

#include "service/CallFailure.h"

#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

class SubtitleService;

// The session panel's texts before anything is known (and after a failed
// log-in or refresh, which change nothing).
inline constexpr std::string_view kTokenNoneText = "Token: None";
inline constexpr std::string_view kStatusNotConnectedText = "Status: Not Connected";
inline constexpr std::string_view kCheckedClientIpText = "Checked Client IP:";
inline constexpr std::string_view kDownloadLimitText = "Download Limit (24h):";
inline constexpr std::string_view kDownloadCountText = "Download Count (24h):";
// The panel of a REST session with an API key and no account.
inline constexpr std::string_view kAnonymousTokenText = "Token: none needed (API key, no account)";
inline constexpr std::string_view kAnonymousCheckedText = "Checked: this address (no account)";

// What the log-in yielded, field by field in reading order: the token first,
// then the status. Reading stops at the first field the answer lacks, so a
// later member is set only when every earlier one is.
struct LogInFields {
    std::optional<CallFailure> failure; // the call brought no answer, and why
    std::optional<std::string> token;   // shown as TokenText(token)
    std::optional<std::string> status;  // shown as StatusText(status)

    bool Answered() const { return !failure.has_value(); }
    // Every field read: the log-in step went through and the download info
    // refresh comes next.
    bool Complete() const { return status.has_value(); }
};

// Logs in (empty user name and password log in anonymously) and reads the
// answer with TokenStatusXsl in documents of its own; a token read becomes
// the service's SessionToken(). Raises nothing.
LogInFields LogIn(SubtitleService& service, const std::string& username,
                  const std::string& password);
// The reading alone, for an answer already received.
LogInFields ReadLogInAnswer(const std::string& response);

// The download-info labels, in reading order: the checked-by label (the
// answer's fields 3, then 4 or 0), the limit (field 1), the count (field 2).
// Reading stops at the first missing field; later members stay unset.
struct DownloadInfoTexts {
    std::optional<CallFailure> failure;
    std::optional<std::string> checkedBy; // "Checked User id: ..." or "Checked Client IP: ..."
    std::optional<std::string> limit;     // "Download Limit (24h): ..."
    std::optional<std::string> count;     // "Download Count (24h): ..."

    bool Answered() const { return !failure.has_value(); }
    bool Complete() const { return count.has_value(); }
};

// Asks the service for the session's download limits and reads the answer
// with DownloadLimitsXsl in documents of its own. Raises nothing.
DownloadInfoTexts RefreshDownloadInfo(SubtitleService& service);
// The reading alone, for an answer already received.
DownloadInfoTexts ReadDownloadInfoAnswer(const std::string& response);

// The keep-alive and the log-out; their answers are not read. The log-out
// ends the service's SessionToken().
void KeepAlive(SubtitleService& service);
void LogOut(SubtitleService& service);

std::string TokenText(std::string_view token); // "Token: " + token
// The token as the panel shows it: a long one (the REST service's are a few
// hundred characters) cut in the middle, so the left column keeps its width.
std::string ShortenedToken(std::string_view token);
std::string StatusText(std::string_view status); // "Status: " + status
// The token as the terminal prints it: never whole (logs and scrollback keep
// it), a quarter of it at each end (at most twelve characters); "" for none.
std::string TerminalToken(std::string_view token);
// A download label of a session without an account: the service's `text`
// when it told one, else "CAPTION shown after the first download".
std::string AnonymousDownloadText(const std::optional<std::string>& text, std::string_view caption);
// The status label after a log-in that brought no answer: the untouched
// text followed by the reason, so it differs from the state before the try.
std::string NotConnectedText(const CallFailure& failure);

// The XML-RPC service takes paying members only: when it refused the log-in
// (401, 414 or 415) or did not answer, and no API key is set, how to use the
// REST service instead; nullopt otherwise. Without an answer it says that
// the key helps only once the service answers.
std::optional<std::string> ApiKeyHint(const LogInFields& logIn, bool apiKeySet);

// What the window offers after a log-in without an API key: a refusal
// offers the key; no answer offers to try again first, the key second.
enum class KeyOfferCase { None, Refused, NoAnswer };
KeyOfferCase KeyOfferFor(const LogInFields& logIn, bool apiKeySet);

// True when the answer's limit_check_by, trimmed of codes 0 to 32 and
// lowered in A to Z, reads "user_id": the checked-by label then shows the
// user id ("Checked User id: "), else the client IP ("Checked Client IP: ").
bool ChecksByUserId(std::string_view limitCheckBy);

} // namespace quenmark
