/*
 * Downloads a subtitle in two stages: a POST to the service trades a file id for a link, then
 * FetchLink gets the file from that link through transport_. Download sorts the service's answer
 * into quota, refusal, bad answer or link, and updates downloadsCount_ and allowedDownloads_
 * before the fetch starts, so they hold even if the fetch fails. FetchLink has its own limits for
 * retries and redirects and returns only the content; Download then adds the file name and quota.
 */
#include "rest/RestService.h"

#include "platform/JsonText.h"
#include "rest/RestAnswers.h"
#include "rest/RestDocuments.h"
#include "rest/RestLimits.h"
#include "rest/RestPolicy.h"
#include "rest/RestUrls.h"

#include <algorithm>

namespace quenmark {

namespace {

// A download link is fetched at most this often before the download fails.
constexpr int kMaxLinkTries = 3;
// One allowance for the whole fetch; a retry does not renew it.
constexpr int kMaxLinkRedirects = 3;

// What the same link would bring again: the host's answer, not the way to it.
bool Lasting(CurlFailure failure) {
    return failure == CurlFailure::TooLarge || failure == CurlFailure::BadEncoding ||
           failure == CurlFailure::NotHttp;
}

// An empty string or another scheme fails this test, so Download also uses it to detect a missing
// link.
bool IsWebAddress(std::string_view url) {
    return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

// Lets the id go unquoted into the JSON body as a number. Eighteen digits fit a signed 64-bit
// integer whatever their value.
bool AllDigits(std::string_view text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Failures after which a POST /download may have spent a download.
bool DownloadMayCount(const CallFailure& failure) {
    switch (failure.kind) {
    case FailureKind::HttpStatus:
    case FailureKind::ConnectionLost:
    case FailureKind::ReadTimeOut:
    case FailureKind::TookTooLong:
    case FailureKind::BadAnswer:
    case FailureKind::NotGzip:
    case FailureKind::TooLarge:
        return true;
    // The decision rests on the text of `detail`, so the status code must stay at its start.
    case FailureKind::GatewayRefused:
        return !failure.detail.starts_with("403");
    default:
        return false;
    }
}

} // namespace

DownloadResult RestService::Download(const DownloadRequest& row) {
    if (!AllDigits(row.IDSubtitleFile))
        return Failure(FailureKind::Refused, "the row names no file to download");
    const Reply reply = Send("POST", "/download", "",
                             "{\"file_id\":" + row.IDSubtitleFile +
                                 ",\"sub_format\":" + JsonQuoted(options_.subFormat) + "}",
                             true);
    if (!reply.response) {
        CallFailure failure = *reply.failure;
        failure.downloadMayCount = DownloadMayCount(failure);
        return failure;
    }
    const CurlResponse& response = *reply.response;
    const auto answer = ParseDownloadAnswer(response.body);
    // Must come before the general status test, which would report a 406 as a plain refusal.
    if (response.status == 406) {
        const std::optional<std::int64_t> used =
            answer ? answer.value->requests : std::optional<std::int64_t>();
        // An answer without a readable count leaves the last known one in place.
        if (used)
            downloadsCount_ = used;
        return Failure(FailureKind::QuotaExhausted,
                       QuotaMessage(used, answer ? answer.value->resetTimeUtc : std::string()));
    }
    // Any 4xx is a refusal; other statuses outside 2xx, such as 500, become HttpStatus. The
    // service's own reason is appended when the body can be read as an error.
    if (response.status / 100 != 2) {
        const auto error = ParseErrorBody(response.body);
        return Failure(
            response.status == 401 || response.status / 100 == 4 ? FailureKind::Refused
                                                                 : FailureKind::HttpStatus,
            error ? StatusWithReason(response) + ": " + error->Text() : StatusWithReason(response));
    }
    // The status was a success, so the service may have booked the download although its answer
    // cannot be read.
    if (!answer) {
        CallFailure failure = Failure(FailureKind::BadAnswer, answer.problem);
        failure.downloadMayCount = true;
        return failure;
    }
    if (!IsWebAddress(answer.value->link))
        return Failure(FailureKind::BadAnswer, "the answer has no download link");
    if (answer.value->requests)
        downloadsCount_ = answer.value->requests;
    // An anonymous session learns its day's limit only here.
    if (!allowedDownloads_ && answer.value->requests && answer.value->remaining)
        allowedDownloads_ = *answer.value->requests + *answer.value->remaining;
    DownloadResult file = FetchLink(answer.value->link);
    if (!file.Ok())
        return file;
    DownloadedSubtitle& subtitle = file.Subtitle();
    // The service's name for the file wins; the row's name serves only when the answer gives none.
    subtitle.fileName = !answer.value->fileName.empty() ? answer.value->fileName : row.SubFileName;
    subtitle.quota = {answer.value->requests, answer.value->remaining, answer.value->resetTimeUtc};
    return file;
}

DownloadResult RestService::FetchLink(const std::string& link) {
    // The link is a file on a download host, not a call: no Api-Key and no
    // token go with it, and the API's rate limit does not count it.
    std::string url = link;
    std::optional<CallFailure> last;
    int redirects = 0;
    // Only failed tries advance the loop count; redirects have their own. Three of each allow at
    // most six requests. `url` keeps the last redirect target, so a retry starts there and not at
    // the original link.
    for (int tries = 0; tries < kMaxLinkTries;) {
        CurlRequest request;
        request.url = url;
        request.headers = {"Accept: */*"};
        CurlResult result = transport_->Perform(request);
        const std::string host = HostOf(url);
        if (!result.response) {
            if (result.failure == CurlFailure::Cancelled)
                return CallFailure{FailureKind::Cancelled, host, {}};
            last = CallFailure{FailureKindOf(result.failure), host, result.detail};
            // Repeating the request would not help here, so the remaining tries are skipped.
            if (Lasting(result.failure))
                return *last;
            ++tries;
            continue;
        }
        CurlResponse& response = *result.response;
        // A redirect beyond the allowance falls through to the status tests below, where a 3xx
        // ends the fetch as HttpStatus.
        if (IsRedirect(response.status) && redirects < kMaxLinkRedirects) {
            // A relative address stays on the link's host.
            const std::string* location = response.Header("Location");
            const auto next = location == nullptr       ? std::nullopt
                              : IsWebAddress(*location) ? std::optional<std::string>(*location)
                                                        : RelativeRedirect(url, *location);
            if (!next)
                return CallFailure{FailureKind::HttpStatus, host, response.StatusLine()};
            url = *next;
            ++redirects;
            continue;
        }
        // Has a kind of its own, so a caller can tell a vanished file from other bad statuses.
        if (response.status == 404 || response.status == 410)
            return CallFailure{FailureKind::LinkGone, host, response.StatusLine()};
        if (response.status / 100 != 2) {
            last = CallFailure{FailureKind::HttpStatus, host, response.StatusLine()};
            // Only 429 and statuses from 500 up are worth another try; a 403, for instance, is
            // final.
            if (response.status < 500 && response.status != 429)
                return *last;
            ++tries;
            // A false result means the wait was cut short, and the fetch ends as cancelled instead
            // of trying again.
            if (!Wait(options_.unavailableWait))
                return CallFailure{FailureKind::Cancelled, host, {}};
            continue;
        }
        if (response.body.size() > kMaxRestBodyBytes)
            return CallFailure{FailureKind::TooLarge, host, {}};
        return DownloadedSubtitle{std::move(response.body), {}, {}};
    }
    // Each counted try sets `last` first, so the loop ends with the most recent failure.
    return last.value_or(Failure(FailureKind::ConnectionLost));
}

} // namespace quenmark
