/*
 * Turns the service's JSON bodies into plain structs. The three answer parsers go through
 * ParseObject and pass its problem on as their own, while ParseErrorBody gives no reason, only
 * nullopt. After that the fields are read one by one, and few are required: a log-in needs a
 * usable token, the user answer a data object, an error body some text. Text that cannot be read
 * becomes an empty string, and numbers and flags stay optional.
 */
#include "rest/RestAnswers.h"

#include "rest/RestJson.h"
#include "rest/RestLimits.h"

#include <algorithm>

namespace quenmark {

using restjson::Json;
using restjson::Member;

namespace {

// The caller cannot tell a missing text from one sent empty.
std::string TextOr(const Json* value) {
    return restjson::Text(value).value_or(std::string());
}

// The parsed body when it is a JSON object, else the reason.
restjson::ParsedJson ParseObject(std::string_view body) {
    restjson::ParsedJson parsed = restjson::Parse(body);
    // A parse problem is kept as it is; the shape is tested only when parsing went well.
    if (parsed.problem.empty() && !parsed.value.is_object())
        parsed.problem = "the answer is no JSON object";
    return parsed;
}

} // namespace

// The token is checked first, and a bad one fails the whole answer. The character test refuses
// space, control characters and DEL, and also bytes from 0x80 up, whether char is signed
// (negative, so not above 0x20) or unsigned (not below 0x7F).
RestParsed<RestLogIn> ParseLogInAnswer(std::string_view body) {
    const auto parsed = ParseObject(body);
    if (!parsed.problem.empty())
        return {std::nullopt, parsed.problem};
    RestLogIn answer;
    answer.token = TextOr(Member(parsed.value, "token"));
    if (answer.token.empty())
        return {std::nullopt, "the log-in answer carries no token"};
    // It goes back in a header and into the kept-session file, a line of
    // its own: visible ASCII only, and a size that file takes.
    if (answer.token.size() > kMaxRestTokenBytes ||
        !std::all_of(answer.token.begin(), answer.token.end(),
                     [](char c) { return c > 0x20 && c < 0x7F; }))
        return {std::nullopt, "the log-in answer's token is not one a request can carry"};
    answer.baseUrl = TextOr(Member(parsed.value, "base_url"));
    // The user object is optional: without it the log-in still succeeds, with these fields left
    // empty.
    if (const Json* user = Member(parsed.value, "user")) {
        answer.userId = restjson::Integer(Member(*user, "user_id"));
        answer.allowedDownloads = restjson::Integer(Member(*user, "allowed_downloads"));
        answer.vip = restjson::Boolean(Member(*user, "vip"));
        answer.level = TextOr(Member(*user, "level"));
    }
    return {std::move(answer), {}};
}

RestParsed<RestUserInfo> ParseUserInfoAnswer(std::string_view body) {
    const auto parsed = ParseObject(body);
    if (!parsed.problem.empty())
        return {std::nullopt, parsed.problem};
    const Json* data = Member(parsed.value, "data");
    // Unlike the user object of a log-in, data is required, since every field comes from it.
    if (!data || !data->is_object())
        return {std::nullopt, "the user answer carries no data"};
    RestUserInfo info;
    info.userId = restjson::Integer(Member(*data, "user_id"));
    info.allowedDownloads = restjson::Integer(Member(*data, "allowed_downloads"));
    info.downloadsCount = restjson::Integer(Member(*data, "downloads_count"));
    info.remainingDownloads = restjson::Integer(Member(*data, "remaining_downloads"));
    info.vip = restjson::Boolean(Member(*data, "vip"));
    info.level = TextOr(Member(*data, "level"));
    info.username = TextOr(Member(*data, "username"));
    return {std::move(info), {}};
}

// No single field is required, so an answer without a link still parses; the caller has to look at
// link itself.
RestParsed<RestDownload> ParseDownloadAnswer(std::string_view body) {
    const auto parsed = ParseObject(body);
    if (!parsed.problem.empty())
        return {std::nullopt, parsed.problem};
    RestDownload answer;
    answer.link = TextOr(Member(parsed.value, "link"));
    answer.fileName = TextOr(Member(parsed.value, "file_name"));
    answer.requests = restjson::Integer(Member(parsed.value, "requests"));
    answer.remaining = restjson::Integer(Member(parsed.value, "remaining"));
    answer.message = TextOr(Member(parsed.value, "message"));
    answer.resetTime = TextOr(Member(parsed.value, "reset_time"));
    answer.resetTimeUtc = TextOr(Member(parsed.value, "reset_time_utc"));
    return {std::move(answer), {}};
}

// Message "Bad" with errors "a" and "b" gives "Bad; a; b"; without a message it is "a; b", as the
// separator needs text before it.
std::string RestErrorBody::Text() const {
    std::string text = message;
    for (const auto& error : errors) {
        if (!text.empty())
            text += "; ";
        text += error;
    }
    return text;
}

std::optional<RestErrorBody> ParseErrorBody(std::string_view body) {
    const auto parsed = restjson::Parse(body);
    if (!parsed.problem.empty() || !parsed.value.is_object())
        return std::nullopt;
    RestErrorBody error;
    // The service pads some messages with spaces.
    error.message = TextOr(Member(parsed.value, "message"));
    // Only trailing spaces go. A message of nothing but spaces ends up empty and counts as none
    // below.
    while (!error.message.empty() && error.message.back() == ' ')
        error.message.pop_back();
    // Items that give no text are passed over, and the others are kept in order.
    if (const Json* errors = Member(parsed.value, "errors"); errors && errors->is_array())
        for (const Json& item : *errors)
            if (auto text = restjson::Text(&item))
                error.errors.push_back(std::move(*text));
    error.status = restjson::Integer(Member(parsed.value, "status"));
    // A status alone is not enough: {"status":500} gives nullopt.
    if (error.message.empty() && error.errors.empty())
        return std::nullopt;
    return error;
}

} // namespace quenmark
