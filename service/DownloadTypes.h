#pragma once

#include "service/CallFailure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quenmark {

// The members of a search answer's row that a download needs (the row's
// own names). Everything in it came from the service: untrusted.
struct DownloadRequest {
    std::string IDSubtitleFile;
    std::string SubDownloadLink; // XML-RPC: a gzip file
    std::string ZipDownloadLink; // XML-RPC: a zip archive holding the file
    std::string SubEncoding;     // XML-RPC: the text's encoding ("" when not named)
    std::string SubFileName;
    std::string SubFormat;     // "srt", "sub"...
    std::string ISO639;        // two letters: "en"
    std::string SubLanguageID; // three letters: "eng"
    bool SubHearingImpaired = false;
};

// What the service said of the day's downloads with a download; each part
// only when it said it.
struct DownloadQuota {
    std::optional<std::int64_t> requests;  // spent in the current 24 hours
    std::optional<std::int64_t> remaining; // left in them
    std::string resetTimeUtc;              // "2025-02-13T23:59:59.999Z"
};

struct DownloadedSubtitle {
    std::string bytes;    // the subtitle's text, UTF-8 unless the service named no encoding
    std::string fileName; // as the service names it: untrusted, sanitise before use
    DownloadQuota quota;
};

// A download's result: the subtitle, or why there is none.
class DownloadResult {
public:
    DownloadResult(DownloadedSubtitle subtitle) : value_(std::move(subtitle)) {}
    DownloadResult(CallFailure failure) : value_(std::move(failure)) {}

    bool Ok() const { return value_.index() == 0; }
    // Only for a download that worked.
    const DownloadedSubtitle& Subtitle() const { return std::get<0>(value_); }
    DownloadedSubtitle& Subtitle() { return std::get<0>(value_); }
    // Only for a failed download.
    const CallFailure& Failure() const { return std::get<1>(value_); }

private:
    std::variant<DownloadedSubtitle, CallFailure> value_;
};

// "2025-02-13T23:59:59.999Z" as seconds since the epoch, rounded up to the
// whole minute (the service means midnight); nullopt when unreadable.
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

// "you have used all N downloads for today; they are renewed at HH:MM", the
// time in the local zone; without a readable time the first half alone,
// without a count "all your downloads".
std::string QuotaMessage(std::optional<std::int64_t> used, std::string_view resetTimeUtc);

} // namespace quenmark
