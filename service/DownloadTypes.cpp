/*
 * Reads the service's UTC reset time and words the message for a used-up download quota.
 * ParseUtcTime takes its fixed-position numbers through Digits, and QuotaMessage turns the result
 * into local time. A time that cannot be read only shortens the message.
 */
#include "service/DownloadTypes.h"

#include <cstdio>
#include <ctime>

namespace quenmark {

namespace {

// Takes exactly `count` digits, so signs, spaces and short text give nullopt.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size())
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.fff]Z
    const auto year = Digits(text, 0, 4);
    const auto month = Digits(text, 5, 2);
    const auto day = Digits(text, 8, 2);
    const auto hour = Digits(text, 11, 2);
    const auto minute = Digits(text, 14, 2);
    const auto second = Digits(text, 17, 2);
    // The missing-value tests must come first: once the seconds at 17 and 18 were read, the text
    // has at least 19 characters and the indexing is in range. Second 60 admits a leap second.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':' || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    std::size_t at = 19;
    bool fraction = false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction = fraction || text[at] != '0';
            ++at;
        }
    }
    // Only the end of the text or a single Z may follow, so an offset such as "+02:00" is refused.
    if (at != text.size() && !(at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')))
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = 0;
    // timegm reads the fields as UTC whatever the local zone is; mktime would shift them.
    auto seconds = static_cast<std::int64_t>(::timegm(&tm));
    // 23:59:59.999 counts as 23:59:00 plus 60 seconds, which is midnight; 12:00:00.000 stays as it
    // is.
    if (*second > 0 || fraction)
        seconds += 60;
    return seconds;
}

std::string QuotaMessage(std::optional<std::int64_t> used, std::string_view resetTimeUtc) {
    // A count of zero or less is worded like a missing one.
    std::string message =
        used && *used > 0 ? "you have used all " + std::to_string(*used) + " downloads for today"
                          : std::string("you have used all your downloads for today");
    if (const auto reset = ParseUtcTime(resetTimeUtc)) {
        const auto when = static_cast<std::time_t>(*reset);
        std::tm local{};
        if (::localtime_r(&when, &local) != nullptr) {
            char text[8];
            std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
            message += std::string("; they are renewed at ") + text;
        }
    }
    return message;
}

} // namespace quenmark
