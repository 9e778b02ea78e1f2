#pragma once

// The REST service's answers as the XML documents the XML-RPC service sent,
// so the stylesheets, the session panel and the results page read them
// unchanged. Values are written as text the way that service wrote them;
// a member with no REST counterpart, or whose value is missing, null or of
// the wrong type, is left out.

#include "rest/RestAnswers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenmark {

// One row of a search answer: its members, in the XML-RPC service's order.
struct SearchRow {
    std::vector<std::pair<std::string, std::string>> members;

    // The value of member `name`, or nullptr.
    const std::string* Member(std::string_view name) const;
};

// One page of GET /subtitles: one row per file of each subtitle (one row
// without file members for a subtitle that lists no file), at most
// kMaxAnswerRows. Each file's row has a ZipDownloadLink of its own: the
// subtitle's page with "#file_id=<IDSubtitleFile>". nb_cd is SubSumCD and a
// file's cd_number SubActualCD; no row has a SubFormat (the service converts
// to the format a download asks for). Members are cut to kMaxRestMemberBytes.
struct RestSearchPage {
    std::int64_t page = 0;
    std::int64_t totalPages = 0;
    std::int64_t totalCount = 0;
    std::int64_t perPage = 0; // what the answer says a page holds; 0: not said
    std::size_t items = 0;    // the entries of its data list
    std::vector<SearchRow> rows;
};

// Reads one page. `movieHash` is the hash the search sent ("" for none): rows
// the service marks as hash matches get MovieHash = it and MatchedBy =
// "moviehash". Fails when the body is no JSON object or its "data" is no
// array; an item that is no object is skipped.
RestParsed<RestSearchPage> ParseSearchPage(std::string_view body, std::string_view movieHash = {});

// A search answer: "status", then "data" with the rows of all pages in order,
// repeats of a row (the same IDSubtitle and IDSubtitleFile, as when results
// shift between pages) dropped, at most kMaxAnswerRows rows.
std::string SearchDocument(const std::vector<RestSearchPage>& pages,
                           std::string_view status = "200 OK");

// A log-in answer: "token" (left out when empty), then "status".
std::string LogInDocument(std::string_view token, std::string_view status);

// What the session panel shows of the 24-hour download limit.
struct DownloadLimitsValues {
    std::optional<std::int64_t> limit;  // client_24h_download_limit
    std::optional<std::int64_t> count;  // client_24h_download_count
    std::optional<std::int64_t> userId; // user_id; with it limit_check_by = "user_id"
};
// A keep-alive answer: "status", then "download_limits" holding the values
// that are known (no client_ip: the REST service names none).
std::string DownloadLimitsDocument(const DownloadLimitsValues& values,
                                   std::string_view status = "200 OK");

// An answer holding only "status" (a log-out, or a failed call's status line).
std::string StatusDocument(std::string_view status);

} // namespace quenmark
