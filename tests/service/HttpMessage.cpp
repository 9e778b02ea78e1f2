/*
 * Turns the raw bytes of an HTTP request into a RecordedRequest, and an HttpAnswer into the bytes
 * to send. HeaderEnd tells where the body starts and ContentLength how long it is said to be,
 * which together let a reader know when a request is whole. ParseRequest then takes the bytes
 * apart, and the methods of RecordedRequest look things up in the result. No state is kept between
 * calls.
 */
#include "tests/service/HttpMessage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quenmark::test {

namespace {

// The carriage return is cut only at the back, where splitting at line feeds leaves it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
    // Names are compared without regard to case, and of a header sent twice the first one wins.
    const std::string wanted = AsciiLower(name);
    for (const auto& [n, v] : headers)
        if (AsciiLower(n) == wanted)
            return v;
    return std::nullopt;
}

std::string RecordedRequest::Path() const {
    return target.substr(0, target.find('?'));
}

std::string RecordedRequest::Query() const {
    const auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Gives the index of the first body byte, or npos while there is no blank line yet. Whichever kind
// of blank line comes first counts. "GET / HTTP/1.1" has 14 characters, so with two CRLFs behind
// it the result is 18.
std::size_t HeaderEnd(std::string_view req) {
    const auto crlf = req.find("\r\n\r\n");
    const auto lf = req.find("\n\n");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf))
        return crlf + 4;
    return lf == std::string_view::npos ? std::string_view::npos : lf + 2;
}

std::size_t ContentLength(std::string_view head) {
    const std::string lower = AsciiLower(head);
    // The leading line feed keeps X-Content-Length from matching. The pattern's 16 characters are
    // skipped below, and strtoull passes over blanks and gives 0 where no digits follow.
    const auto at = lower.find("\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 16, nullptr, 10));
}

RecordedRequest ParseRequest(std::string_view bytes) {
    RecordedRequest r;
    const std::size_t end = HeaderEnd(bytes);
    // Without a blank line end is npos, so all the bytes count as head and the body stays empty.
    const std::string_view head = bytes.substr(0, end);
    if (end != std::string_view::npos)
        r.body = std::string(bytes.substr(end));
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size()) {
        auto lineEnd = head.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = head.size();
        const std::string_view line = Trim(head.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (line.empty())
            continue;
        if (first) {
            first = false;
            // For "GET / HTTP/1.1" a is 3 and b is 5, so the target has 5 - 3 - 1 = 1 character. A
            // line without spaces is all method.
            const auto a = line.find(' ');
            const auto b = line.find(' ', a == std::string_view::npos ? a : a + 1);
            r.method = std::string(line.substr(0, a));
            if (a != std::string_view::npos)
                r.target = std::string(line.substr(
                    a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1));
            if (b != std::string_view::npos)
                r.version = std::string(line.substr(b + 1));
            continue;
        }
        // Only the first colon splits the line, so a port in a Host value stays in the value.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        r.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                               std::string(Trim(line.substr(colon + 1))));
    }
    return r;
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 410:
        return "Gone";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

std::string Serialize(const HttpAnswer& answer) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                      std::string(ReasonPhrase(answer.status)) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    // The length is counted from the body, so a Content-Length among answer.headers would be sent
    // as a second one.
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n";
    out += answer.body;
    return out;
}

} // namespace quenmark::test
