#pragma once

#include "api/Limits.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

// Reads one HTTP response from the bytes of a connection, as they arrive.
// A pure state machine: no sockets, no clocks. The rules:
//  - status and header lines end in LF or CR LF and may hold 16,384
//    characters; the whole header block (with any 100 Continue blocks) 1 MiB
//    (the caps of HttpLimits, an option of the reader);
//  - while the status is 100 the next status line and headers replace it;
//  - 3xx except 304, or any status with a Location header, is a redirection;
//    redirections and every status outside 200-299 fail once their body has
//    been read and discarded;
//  - 204 and Content-Length 0 give an empty body; otherwise the body is
//    framed by Content-Length, by "chunked" (exact case) in
//    Transfer-Encoding, or by the close of the connection;
//  - a body (or chunk line) over the caps fails.
class HttpResponseReader {
public:
    enum class Result { NeedMore, Done, Failed };

    explicit HttpResponseReader(HttpLimits limits = {}) : limits_(limits) {}

    // Consumes bytes from the connection.
    Result Feed(std::string_view bytes);
    // The connection was closed by the peer.
    Result FeedEnd();

    Result Current() const { return result_; }
    // True while the body of a failing response is read only to be discarded.
    bool Draining() const;
    // The status code of the final response (-1 until read or when unreadable).
    int Status() const { return status_; }
    // The body, once Current() is Done.
    std::string TakeBody() { return std::move(body_); }

    // Why the response failed, once Current() is Failed.
    enum class Problem { Status, TooLarge, Malformed };
    Problem WhyFailed() const;
    // The final status line after the protocol word ("503 Service Unavailable").
    const std::string& StatusLine() const { return statusLine_; }

private:
    enum class Stage {
        StatusLine,
        Headers,
        Fixed,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        LastLine,
        ToClose,
        Finished
    };

    // Collects one line; true when `line_` holds a whole line (end removed).
    bool TakeLine(std::string_view& bytes, bool counted);
    void HeaderLine(std::string_view line);
    void StartBody();
    void Finish(Result result);
    void AppendBody(std::string_view bytes);

    HttpLimits limits_;
    Stage stage_ = Stage::StatusLine;
    Result result_ = Result::NeedMore;
    std::string line_;
    std::size_t headerBytes_ = 0;
    int status_ = -1;
    std::string statusLine_;
    bool tooLarge_ = false;
    bool failing_ = false; // the final result is Failed, whatever the body
    bool chunked_ = false;
    bool hasLocation_ = false;
    bool seenLength_ = false;
    std::optional<std::int64_t> contentLength_;
    std::uint64_t remaining_ = 0;
    std::uint64_t bodySeen_ = 0;
    std::string body_;
};

// Reads a whole response held in `bytes` (then the peer's close): the body
// when the response is acceptable, nullopt otherwise. For tests and fuzzing.
std::optional<std::string> ParseHttpResponse(std::string_view bytes, HttpLimits limits = {});

} // namespace quenmark
