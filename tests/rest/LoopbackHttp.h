#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the transport tests: unlike the
// shared test service it keeps a connection open for several requests, so
// connection reuse shows. Each request gets the next answer scripted for its
// path (exact bytes); every request's exact bytes are recorded. It serves
// each connection on a thread of its own, stops in its destructor, and shuts
// itself down when its lifetime runs out.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quenmark::test {

struct LoopbackReply {
    std::string bytes;                    // written as they are
    std::chrono::milliseconds delay{0};   // before the first byte
    std::chrono::milliseconds silence{0}; // after `bytes`, send nothing this long...
    bool close = false;                   // ...then close (else wait for the next request)
    // Non-zero: `bytes` go out one at a time, this long apart (a server
    // that trickles).
    std::chrono::milliseconds trickle{0};
};

// "HTTP/1.1 <status> <reason>", the extra header lines given, Content-Length,
// then `body`.
std::string Http11(int status, std::string_view reason, std::string_view body,
                   const std::vector<std::string>& headers = {});

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::chrono::milliseconds lifetime = std::chrono::seconds(60));
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    unsigned short Port() const { return port_; }
    // "http://127.0.0.1:PORT" + path
    std::string Url(std::string_view path) const;

    // Queues the answer to the next request for `path` (the request target,
    // query included). A request with nothing queued gets a 404.
    void Script(const std::string& path, LoopbackReply reply);

    std::vector<std::string> Requests() const;
    std::size_t Connections() const { return connections_; }

private:
    void Accept();
    void Serve(int fd);
    bool Stopping() const;
    LoopbackReply Next(const std::string& path);

    int listener_ = -1;
    unsigned short port_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<LoopbackReply>> script_;
    std::vector<std::string> requests_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace quenmark::test
