#pragma once

// Plain HTTP/1.1 over a socket for the local test service's own tests: the
// bytes a test writes are the bytes the service reads, and nothing else
// (no client library in between).

#include "tests/service/HttpMessage.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>

namespace quenmark::test {

struct RawReply {
    int status = 0; // 0: no status line arrived
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> Header(std::string_view name) const {
        RecordedRequest r;
        r.headers = headers;
        return r.Header(name);
    }
};

// One request to the REST face: Host, Api-Key and User-Agent are added
// unless switched off; Content-Length is added for a body.
struct RawCall {
    std::string method = "GET";
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string apiKey = "quenmark-test-key"; // "": none sent
    std::string agent = "Quenmark v1.0.0.2";  // "": none sent
    std::string host = "127.0.0.1";

    std::string Bytes(unsigned short port) const {
        std::string out = method + " " + target + " HTTP/1.1\r\nHost: " + host + ":" +
                          std::to_string(port) + "\r\n";
        if (!apiKey.empty())
            out += "Api-Key: " + apiKey + "\r\n";
        if (!agent.empty())
            out += "User-Agent: " + agent + "\r\n";
        for (const auto& [name, value] : headers)
            out += name + ": " + value + "\r\n";
        if (!body.empty())
            out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return out + "\r\n" + body;
    }
};

// Reads one response: headers, then Content-Length bytes (or up to the close).
template <class Stream> RawReply ReadReply(Stream& stream, std::string& pending) {
    RawReply reply;
    asio::error_code ec;
    std::size_t end = std::string::npos;
    while ((end = HeaderEnd(pending)) == std::string::npos && !ec) {
        char buffer[16384];
        const std::size_t n = stream.read_some(asio::buffer(buffer), ec);
        pending.append(buffer, n);
    }
    if (end == std::string::npos)
        return reply;
    const RecordedRequest head = ParseRequest(pending.substr(0, end));
    // A response's status line parses as method "HTTP/1.1", target the code.
    reply.status = std::atoi(head.target.c_str());
    reply.headers = head.headers;
    const auto length = reply.Header("Content-Length");
    // An interim 1xx answer has no body.
    const std::size_t need = reply.status / 100 == 1 ? end
                             : length                ? end + std::stoul(*length)
                                                     : std::string::npos;
    while ((need == std::string::npos || pending.size() < need) && !ec) {
        char buffer[16384];
        const std::size_t n = stream.read_some(asio::buffer(buffer), ec);
        pending.append(buffer, n);
    }
    reply.body = pending.substr(end, need == std::string::npos ? std::string::npos : need - end);
    pending.erase(0, std::min(pending.size(), need));
    return reply;
}

// One connection, kept open across calls.
class RawConnection {
public:
    explicit RawConnection(unsigned short port) : port_(port), socket_(io_) {
        socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    }
    RawReply Send(const RawCall& call) { return SendBytes(call.Bytes(port_)); }
    RawReply SendBytes(const std::string& bytes) {
        asio::write(socket_, asio::buffer(bytes));
        return ReadReply(socket_, pending_);
    }
    // Sends `call` and waits at most `wait` for a first byte of answer.
    bool AnswersWithin(const RawCall& call, std::chrono::milliseconds wait) {
        asio::write(socket_, asio::buffer(call.Bytes(port_)));
        pollfd p{socket_.native_handle(), POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(wait.count())) == 1;
    }

private:
    unsigned short port_;
    asio::io_context io_;
    asio::ip::tcp::socket socket_;
    std::string pending_;
};

// One call on a fresh connection.
inline RawReply Send(unsigned short port, const RawCall& call) {
    return RawConnection(port).Send(call);
}

} // namespace quenmark::test
