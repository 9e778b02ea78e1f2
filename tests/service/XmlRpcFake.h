#pragma once

// The service's answers as the local test service writes them, and the reader
// of the requests it receives. Pure functions; no sockets here.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenmark::test {

// One subtitle of a search answer: the seven members the results page reads,
// plus overrides. Every other member the real service sends (about fifty)
// is filled with realistic values derived from the subtitle's position.
struct Subtitle {
    std::string MovieName;
    std::string MovieYear;
    std::string ISO639;
    std::string SubDownloadsCnt;
    std::string IDMovieImdb;
    std::string ZipDownloadLink;
    std::string MovieReleaseName;
    // Replaces the value of a member (any of the ~60) or adds one at the end.
    std::vector<std::pair<std::string, std::string>> Others;
    // Members left out of the answer altogether.
    std::vector<std::string> Omit;
    // When set, LocalService serves this subtitle itself: SubDownloadLink
    // becomes a gzip file of these bytes, ZipDownloadLink a zip archive
    // holding them as SubFileName beside a readme. Name their encoding with
    // {"SubEncoding", ...} in Others when it is not UTF-8.
    std::optional<std::string> FileBytes;
};

// The `download_limits` struct of a NoOperation answer. Numeric texts are
// written as <int>, anything else as <string>.
struct DownloadLimits {
    std::string client_ip = "192.0.2.17";
    std::string client_24h_download_limit = "200";
    std::string client_24h_download_count = "3";
    std::string limit_check_by = "client_ip";
    std::string user_id = "0";
};

enum class FailMode {
    None,
    Close,   // read the request, then close without a byte
    Http500, // answer "500 Internal Server Error" with a gzip fault body
};

// What the XML-RPC face answers. Copied into the service; change it with
// LocalService::Configure.
struct FakeConfig {
    std::string token = "q7n2k4dl0v3hc5sa1mp8tr9ue6";
    std::string logInStatus = "200 OK";
    bool refuseLogIn = false; // LogIn answers "401 Unauthorized" and no token
    std::optional<DownloadLimits> downloadLimits = DownloadLimits{};
    // Downloads left today, sent as download_limits' client_download_quota.
    std::optional<int> downloadQuota;
    std::vector<Subtitle> subtitles;
    // When `subtitles` is empty: answer searches with this many generated ones.
    std::size_t generatedResults = 0;
    std::string searchStatus = "200 OK";
    // Per method name ("LogIn", "SearchSubtitles"...): wait before answering.
    std::map<std::string, std::chrono::milliseconds> delay;
    // Per method name: how to fail instead of answering.
    std::map<std::string, FailMode> fail;
};

// One request as the XML-RPC face understood it.
struct RecordedCall {
    std::string method;
    // Scalar params in order, unescaped; a struct or array param records "".
    std::vector<std::string> params;
    // The type of each param: "string" (also for an untyped value), "int",
    // "struct", "array", ...
    std::vector<std::string> kinds;
    // Members of the first struct inside the params (the search struct), in order.
    std::vector<std::pair<std::string, std::string>> members;

    // The value of member `name`, or nullopt when it was not sent.
    std::optional<std::string> Member(std::string_view name) const;
};

// Reads an XML-RPC methodCall document (the HTTP body). Tolerant: what it
// cannot find stays empty.
RecordedCall ParseCall(std::string_view body);

// Escapes &, <, >, " for element text.
std::string EscapeXml(std::string_view text);

// The members of the subtitle at `position` of an answer, in order, as
// MakeSearchAnswer writes them (Others applied, Omit left out).
std::vector<std::pair<std::string, std::string>> SubtitleMembers(const Subtitle& subtitle,
                                                                 std::size_t position);

// The answers, as uncompressed methodResponse documents.
std::string MakeLogInAnswer(const FakeConfig& config);
std::string MakeNoOperationAnswer(const FakeConfig& config);
std::string MakeLogOutAnswer();
// Only a status member, e.g. "406 No session".
std::string MakeStatusAnswer(std::string_view status);
// A search that found nothing: `data` is the boolean false, as the service sends it.
std::string MakeNothingFoundAnswer();
std::string MakeFaultAnswer(int code, std::string_view text);
std::string MakeSearchAnswer(const std::vector<Subtitle>& subtitles,
                             std::string_view status = "200 OK");
// `count` generated subtitles (names with "&", "<" and non-ASCII letters
// among them): about 5 KB of XML per subtitle.
std::string MakeSearchAnswer(std::size_t count, std::string_view status = "200 OK");
// The subtitles MakeSearchAnswer(count) writes.
std::vector<Subtitle> GeneratedSubtitles(std::size_t count);

// A gzip file of `data` (zlib, one member).
std::string Gzip(std::string_view data);
// The raw deflate stream of `data`, for hand-made gzip headers.
std::string RawDeflate(std::string_view data);

// A complete HTTP/1.1 response: status line, the usual headers (with
// Content-Encoding gzip when `gzipped`), Content-Length, then `body`.
std::string HttpResponse(int status, std::string_view reason, std::string_view body,
                         bool gzipped = true);

} // namespace quenmark::test
