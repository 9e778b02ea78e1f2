#pragma once

// HTTP/1.1 requests as the local test service reads them, and the answers it
// writes. Pure functions; no sockets here.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenmark::test {

// One request as it arrived, parsed.
struct RecordedRequest {
    std::string method;  // "GET"
    std::string target;  // "/api/v1/subtitles?languages=en" as sent
    std::string version; // "HTTP/1.1"
    // In the order sent, names as the client spelled them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // 1 for the first connection the service accepted, and so on: requests
    // with the same number came over one kept-alive connection.
    std::size_t connection = 0;
    std::chrono::steady_clock::time_point at;

    // The first header of that name (case-insensitive), or nullopt.
    std::optional<std::string> Header(std::string_view name) const;
    // The target before "?", and after it ("" when there is none).
    std::string Path() const;
    std::string Query() const;
};

// The position just past the blank line that ends the header block, or npos.
std::size_t HeaderEnd(std::string_view bytes);
// The Content-Length of a header block (0 when absent).
std::size_t ContentLength(std::string_view head);
// Parses one complete request (header block and body). Tolerant: what it
// cannot read stays empty.
RecordedRequest ParseRequest(std::string_view bytes);

std::string AsciiLower(std::string_view text);

// A response to write: status, headers (Content-Length is added), body.
struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// "OK", "Moved Permanently"...
std::string_view ReasonPhrase(int status);
// The complete bytes of `answer` as HTTP/1.1.
std::string Serialize(const HttpAnswer& answer);

} // namespace quenmark::test
