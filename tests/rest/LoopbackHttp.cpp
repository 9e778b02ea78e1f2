/*
 * Answers HTTP requests with scripted bytes over real sockets. The accept thread starts one worker
 * per connection, and a worker loops over its socket: it reads a whole request, records it, takes
 * the next reply queued for that path and sends it with the reply's pauses. The mutex guards the
 * scripts and the recorded requests, which test and workers share. Replies have to be queued
 * before the client asks, or it gets the 404. The loops check for stopping between short waits, so
 * the destructor can join the threads.
 */
#include "tests/rest/LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace quenmark::test {
namespace {

// Bounds each poll, so a thread with no traffic still notices a stop within about this time.
constexpr int kPollMs = 20;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

} // namespace

// Header lines come without their line ends, which are added here. The length counts bytes of the
// body, so an empty 404 ends in "Content-Length: 0" and a blank line.
std::string Http11(int status, std::string_view reason, std::string_view body,
                   const std::vector<std::string>& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& h : headers)
        out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

LoopbackHttpServer::LoopbackHttpServer(std::chrono::milliseconds lifetime)
    : deadline_(std::chrono::steady_clock::now() + lifetime) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so bind picks a free one and getsockname reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("LoopbackHttpServer: cannot listen");
    port_ = ntohs(a.sin_port);
    // Started last, because the thread uses the listener and the deadline at once.
    acceptor_ = std::thread([this] { Accept(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop_ = true;
    // The acceptor goes first: it alone adds to workers_, so after this join the list can be
    // walked without a lock.
    acceptor_.join();
    for (auto& worker : workers_)
        worker.join();
    ::close(listener_);
}

std::string LoopbackHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::Script(const std::string& path, LoopbackReply reply) {
    std::lock_guard lock(mutex_);
    script_[path].push_back(std::move(reply));
}

std::vector<std::string> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackHttpServer::Stopping() const {
    return stop_ || std::chrono::steady_clock::now() > deadline_;
}

LoopbackReply LoopbackHttpServer::Next(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto& queue = script_[path];
    if (queue.empty())
        return {Http11(404, "Not Found", "")};
    LoopbackReply reply = std::move(queue.front());
    queue.pop_front();
    return reply;
}

void LoopbackHttpServer::Accept() {
    while (!Stopping()) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before the worker starts, so a client that has an answer finds its own
        // connection in the count.
        ++connections_;
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

// Owns fd and closes it on leaving. Bytes read past the end of one request stay in `pending` and
// begin the next.
void LoopbackHttpServer::Serve(int fd) {
    std::string pending;
    // Sleeps in short slices so that a stop cuts a long pause short; a zero span returns at once.
    const auto waitFor = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (!Stopping() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    for (;;) {
        // One request: the head, then Content-Length bytes of body.
        std::size_t headEnd = std::string::npos;
        std::size_t total = 0;
        bool closed = false;
        while (!Stopping()) {
            headEnd = pending.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                // Header names may come in any case, so the search runs on a lowered copy while
                // the recorded request keeps its bytes.
                const std::string head = Lower(pending.substr(0, headEnd));
                std::size_t length = 0;
                if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
                    length = std::stoul(head.substr(at + 17));
                // A head of 100 bytes with a length of 20 makes 124, the 4 being the blank line's
                // bytes. Without the header the body counts as empty.
                total = headEnd + 4 + length;
                if (pending.size() >= total)
                    break;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPollMs) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
        if (closed || Stopping())
            break;
        const std::string request = pending.substr(0, total);
        pending.erase(0, total);
        {
            // Recorded before the reply goes out, so a client that has its answer finds the
            // request in Requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, which leaves the 6 characters
        // between them as the path.
        const auto lineEnd = request.find("\r\n");
        const auto firstSpace = request.find(' ');
        const auto secondSpace = request.find(' ', firstSpace + 1);
        const std::string path = secondSpace < lineEnd
                                     ? request.substr(firstSpace + 1, secondSpace - firstSpace - 1)
                                     : std::string();
        const LoopbackReply reply = Next(path);
        waitFor(reply.delay);
        std::size_t sent = 0;
        while (sent < reply.bytes.size() && !Stopping()) {
            const std::size_t chunk = reply.trickle.count() > 0 ? 1 : reply.bytes.size() - sent;
            // MSG_NOSIGNAL turns a send to a closed peer into an error; otherwise SIGPIPE could
            // end the whole test process.
            const ssize_t n = ::send(fd, reply.bytes.data() + sent, chunk, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
            waitFor(reply.trickle);
        }
        waitFor(reply.silence);
        if (reply.close)
            break;
    }
    ::close(fd);
}

} // namespace quenmark::test
