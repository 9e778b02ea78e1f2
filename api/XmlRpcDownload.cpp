/*
 * Fetches the subtitle of one search row and returns it as UTF-8 with a file name. The gzip link
 * is tried first and the zip link only when that gave no subtitle; both helpers report through
 * Fetched, so the caller can weigh one outcome against the other. Whichever source delivered, its
 * bytes then go through ToUtf8 with the row's encoding.
 */
#include "api/XmlRpcDownload.h"

#include "api/Gunzip.h"
#include "api/HttpGet.h"
#include "api/Limits.h"
#include "api/TextEncoding.h"
#include "api/ZipExtract.h"

#include <new>

namespace quenmark {

namespace {

// FromGzip and FromZip set exactly one of the two; with neither set, nothing has been tried yet.
struct Fetched {
    std::optional<DownloadedSubtitle> subtitle;
    std::optional<CallFailure> failure;
};

CallFailure Unreadable(const std::string& host, std::string detail) {
    return CallFailure{FailureKind::BadAnswer, host, std::move(detail)};
}

// Two limits apply: the caller's while unpacking, then kMaxSubtitleBytes on the result. Its own
// failures leave the host empty for DownloadXmlRpcSubtitle to fill in.
Fetched FromGzip(const std::string& link, const ExchangeOptions& options) {
    CallResult body = HttpGet(link, options);
    if (!body.Ok())
        return {std::nullopt, body.Failure()};
    try {
        std::string text = GunzipString(body.Document(), options.limits.decompressedBytes);
        if (text.size() > kMaxSubtitleBytes)
            return {std::nullopt, CallFailure{FailureKind::TooLarge, {}, {}}};
        return {DownloadedSubtitle{std::move(text), {}, {}}, std::nullopt};
    } catch (const DecompressedTooLarge&) {
        return {std::nullopt, CallFailure{FailureKind::TooLarge, {}, {}}};
    } catch (const DecompressionError& e) {
        return {std::nullopt, CallFailure{FailureKind::NotGzip, {}, e.what()}};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, CallFailure{FailureKind::TooLarge, {}, {}}};
    }
}

Fetched FromZip(const std::string& link, const std::string& host, const ExchangeOptions& options) {
    CallResult body = HttpGet(link, options);
    if (!body.Ok())
        return {std::nullopt, body.Failure()};
    ZipExtraction zip = ExtractSubtitle(body.Document());
    if (!zip.subtitle)
        return {std::nullopt, Unreadable(host, zip.problem)};
    return {DownloadedSubtitle{std::move(zip.subtitle->bytes), std::move(zip.subtitle->name), {}},
            std::nullopt};
}

} // namespace

DownloadResult DownloadXmlRpcSubtitle(const DownloadRequest& row, const std::string& host,
                                      const ExchangeOptions& options) {
    if (row.SubDownloadLink.empty() && row.ZipDownloadLink.empty())
        return CallFailure{FailureKind::Refused, host, "the row has no download link"};
    Fetched fetched;
    if (!row.SubDownloadLink.empty())
        fetched = FromGzip(row.SubDownloadLink, options);
    // The archive is the fallback for any failure of the plain file.
    if (!fetched.subtitle && !row.ZipDownloadLink.empty()) {
        Fetched zip = FromZip(row.ZipDownloadLink, host, options);
        // When both links fail, the plain file's failure is the one kept; the archive's is
        // reported only if the row had no plain link.
        if (zip.subtitle || !fetched.failure)
            fetched = std::move(zip);
    }
    if (!fetched.subtitle) {
        CallFailure failure = fetched.failure.value_or(Unreadable(host, "no subtitle"));
        if (failure.host.empty())
            failure.host = host;
        return failure;
    }
    DownloadedSubtitle subtitle = std::move(*fetched.subtitle);
    // The choice of source is over by now: a failed conversion ends the download and does not lead
    // on to the archive. An empty SubEncoding leaves the bytes as they are.
    Utf8Conversion text = ToUtf8(subtitle.bytes, row.SubEncoding);
    if (!text.text)
        return Unreadable(host, text.problem);
    subtitle.bytes = std::move(*text.text);
    // The row's name wins over the archive entry's. Without one, a zip keeps its entry's stored
    // name and a gzip has no name.
    if (!row.SubFileName.empty())
        subtitle.fileName = row.SubFileName;
    return subtitle;
}

} // namespace quenmark
