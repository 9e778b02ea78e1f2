#pragma once

// Reads HTTP requests one after another from one connection of the local
// test service.

#include "tests/service/HttpMessage.h"

#include <asio.hpp>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quenmark::test {

// A request larger than this is refused on its announced length (413), or
// recorded only up to here when it announces none.
inline constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;

// Bytes past the end of a request stay for the next one.
class RequestReader {
public:
    // The next request's bytes; "" when the peer closed before sending one.
    // A request announcing more than kMaxRequestBytes comes back as its
    // header block alone, its body unread, and TooLarge() says so.
    template <class Stream> asio::awaitable<std::string> Next(Stream& stream) {
        std::string request = std::move(carry_);
        carry_.clear();
        std::vector<char> buffer(64 * 1024);
        std::size_t need = std::string::npos;
        bool continued = false;
        for (;;) {
            if (need == std::string::npos) {
                const std::size_t end = HeaderEnd(request);
                if (end != std::string::npos) {
                    const std::string_view head = std::string_view(request).substr(0, end);
                    const std::size_t length = ContentLength(head);
                    if (length > kMaxRequestBytes) {
                        tooLarge_ = true;
                        request.resize(end);
                        co_return request;
                    }
                    need = end + length;
                    // Clients that wait for leave to send a body get it at once.
                    if (!continued && request.size() < need &&
                        AsciiLower(head).find("\nexpect: 100-continue") != std::string::npos) {
                        continued = true;
                        asio::error_code ec;
                        co_await asio::async_write(
                            stream, asio::buffer("HTTP/1.1 100 Continue\r\n\r\n", 25),
                            asio::redirect_error(asio::use_awaitable, ec));
                    }
                }
            }
            if ((need != std::string::npos && request.size() >= need) ||
                request.size() >= kMaxRequestBytes)
                break;
            asio::error_code ec;
            const std::size_t n = co_await stream.async_read_some(
                asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
            request.append(buffer.data(), n);
            if (ec)
                break;
        }
        if (need != std::string::npos && request.size() > need) {
            carry_ = request.substr(need);
            request.resize(need);
        }
        co_return request;
    }

    // The last request announced a body over kMaxRequestBytes.
    bool TooLarge() const { return tooLarge_; }

private:
    std::string carry_;
    bool tooLarge_ = false;
};

} // namespace quenmark::test
