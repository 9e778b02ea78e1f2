#include "workflow/Session.h"

#include "platform/Errors.h"
#include "platform/TextRules.h"
#include "render/NativeRender.h"
#include "service/SubtitleService.h"

#include <algorithm>

namespace quenmark {

namespace {

// Each caller reads its own answer once it is in hand, so a step nested in
// the wait for the service cannot touch it. An answer that cannot be read
// has no fields at all.
FieldList ReadFields(FieldList (*read)(std::string_view, ResultsRenderer),
                     const std::string& response) {
    // Only QuenmarkError becomes an empty list; any other exception passes through to the caller.
    try {
        return read(response, ResultsRenderer::Native);
    } catch (const QuenmarkError&) { // no fields, as from an unreadable answer
        return {};
    }
}

} // namespace

std::string TokenText(std::string_view token) {
    return "Token: " + std::string(token);
}

std::string StatusText(std::string_view status) {
    return "Status: " + std::string(status);
}

std::string ShortenedToken(std::string_view token) {
    constexpr std::size_t kShown = 12; // each side
    // A cut text is 12 + 3 + 12 = 27 characters long, so one of up to 27 would gain nothing and
    // stays whole. One of 28 loses its middle 4 characters to the dots.
    if (token.size() <= 2 * kShown + 3)
        return std::string(token);
    return std::string(token.substr(0, kShown)) + "..." +
           std::string(token.substr(token.size() - kShown));
}

KeyOfferCase KeyOfferFor(const LogInFields& logIn, bool apiKeySet) {
    if (apiKeySet)
        return KeyOfferCase::None;
    if (logIn.failure)
        return KeyOfferCase::NoAnswer;
    const std::string status = Trimmed(logIn.status.value_or(""));
    const bool refused =
        status.rfind("401", 0) == 0 || status.rfind("414", 0) == 0 || status.rfind("415", 0) == 0;
    return refused ? KeyOfferCase::Refused : KeyOfferCase::None;
}

std::string TerminalToken(std::string_view token) {
    if (token.empty())
        return {};
    const std::size_t shown = std::min<std::size_t>(12, token.size() / 4);
    return std::string(token.substr(0, shown)) + "..." +
           std::string(token.substr(token.size() - shown));
}

std::string AnonymousDownloadText(const std::optional<std::string>& text,
                                  std::string_view caption) {
    const std::string prefix = std::string(caption) + " ";
    if (text && text->size() > prefix.size() && text->rfind(prefix, 0) == 0)
        return *text;
    return prefix + "shown after the first download";
}

std::optional<std::string> ApiKeyHint(const LogInFields& logIn, bool apiKeySet) {
    const KeyOfferCase offer = KeyOfferFor(logIn, apiKeySet);
    if (offer == KeyOfferCase::None)
        return std::nullopt;
    const std::string how =
        "For free: create an API key (a consumer) in your profile on www.opensubtitles.com and "
        "paste it under Settings... (right-click the session panel, or Ctrl+,), or add the line "
        "ApiKey=<your key> to the [config] section of config.ini.";
    if (offer == KeyOfferCase::NoAnswer)
        return "Check the network connection, then try again. Once the service answers, its "
               "XML-RPC interface may still take paying members only. " +
               how;
    return "The service's XML-RPC interface takes paying members only. " + how;
}

std::string NotConnectedText(const CallFailure& failure) {
    return std::string(kStatusNotConnectedText) + " (" + failure.Reason() + ")";
}

bool ChecksByUserId(std::string_view limitCheckBy) {
    return LowerAscii(Trimmed(limitCheckBy)) == "user_id";
}

LogInFields ReadLogInAnswer(const std::string& response) {
    LogInFields out;
    const FieldList fields = ReadFields(ReadTokenStatusFields, response);
    // The list can be empty or short, so each index is checked before use. With one field the
    // token is set and the status is not, and Complete() stays false.
    if (fields.Count() > 0)
        out.token = fields[0];
    if (fields.Count() > 1)
        out.status = fields[1];
    return out;
}

LogInFields LogIn(SubtitleService& service, const std::string& username,
                  const std::string& password) {
    const CallResult answer = service.LogIn(username, password);
    // Returning here leaves the service's session token as it was before the try.
    if (!answer.Ok()) {
        LogInFields out;
        out.failure = answer.Failure();
        return out;
    }
    LogInFields out = ReadLogInAnswer(answer.Document());
    // The service keeps the token; one that read its own answer has it already.
    if (out.token)
        service.SetSessionToken(*out.token);
    return out;
}

DownloadInfoTexts ReadDownloadInfoAnswer(const std::string& response) {
    DownloadInfoTexts out;
    const FieldList fields = ReadFields(ReadDownloadLimitsFields, response);
    const std::size_t n = fields.Count();
    // The checked-by label needs field 3 and then field 4 or 0.
    if (n > 3 && ChecksByUserId(fields[3])) {
        if (n > 4)
            out.checkedBy = "Checked User id: " + fields[4];
    } else if (n > 3) {
        out.checkedBy = "Checked Client IP: " + fields[0];
    }
    // The label is set only when there are at least four fields, so fields 1 and 2 exist below.
    // Four fields with "user_id" in field 3 lack the user id in field 4: the result then stays
    // empty, although limit and count could be read.
    if (!out.checkedBy)
        return out;
    out.limit = "Download Limit (24h): " + fields[1];
    out.count = "Download Count (24h): " + fields[2];
    return out;
}

DownloadInfoTexts RefreshDownloadInfo(SubtitleService& service) {
    const CallResult answer = service.DownloadInfo();
    if (!answer.Ok()) {
        DownloadInfoTexts out;
        out.failure = answer.Failure();
        return out;
    }
    return ReadDownloadInfoAnswer(answer.Document());
}

void KeepAlive(SubtitleService& service) {
    service.NoOperation();
}

void LogOut(SubtitleService& service) {
    service.LogOut();
    service.SetSessionToken({});
}

} // namespace quenmark
