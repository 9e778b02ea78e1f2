/*
 * One background thread runs a poll loop that accepts connections, pairs each with a new
 * connection to the target, and carries bytes both ways through queues of timed chunks. A chunk
 * read on one side gets a due time, and the loop writes it to the other side once that time has
 * passed. Each pass builds the poll set, sleeps, accepts, reads, writes what is due and then drops
 * finished links. Links and queues belong to that thread alone; other threads get the port, fixed
 * before it starts, and atomic counters, and they stop it through a pipe.
 */
#include "bench/rest/DelayRelay.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenmark::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunkBytes = 64 * 1024;
// Beyond this many pending bytes in one direction the relay stops reading
// from that side until it drains.
constexpr std::size_t kMaxHeldBytes = 8 * 1024 * 1024;

// Owns one descriptor. Moving leaves -1 behind, so the number is closed once even though each Link
// is moved into its list. With no move assignment, Links need a container that erases without
// assigning elements, as std::list does.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&&) = delete;
    Fd(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// The relay must not add Nagle's wait of its own.
void NoDelayNonBlocking(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

struct Held {
    Clock::time_point due;
    std::string bytes; // empty: the sender's end of stream
};

// One direction of a connection: what was read and waits to be written.
struct Flow {
    std::deque<Held> held;
    // Falls only when a whole chunk has gone out, so a half-written front still counts in full.
    std::size_t heldBytes = 0;
    std::size_t written = 0; // of held.front()
    Clock::time_point last{};
    bool readDone = false;  // end of stream (or error) read from the source
    bool writeDone = false; // end of stream passed on

    bool Due(Clock::time_point now) const { return !held.empty() && held.front().due <= now; }
    // With 25 ms one way, a first client chunk read at 0 ms is due at 75 ms. A second one read at
    // 10 ms would be due at 35 ms, so it is raised to 75 ms.
    void Hold(Clock::time_point due, std::string bytes) {
        last = std::max(last, due); // never overtakes what came before
        heldBytes += bytes.size();
        held.push_back({last, std::move(bytes)});
    }
};

struct Link {
    Fd client;
    Fd server;
    Flow up;   // client to server
    Flow down; // server to client
    bool started = false;
    bool dead = false;
};

// Reads what `from` has; false when the connection broke.
bool ReadInto(int from, Flow& flow, Clock::time_point due) {
    std::string buffer(kChunkBytes, '\0');
    // One read per call: a longer burst stays in the socket, and the next poll reports it again.
    const ssize_t n = ::recv(from, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) {
        flow.readDone = true;
        // The end of stream queues like data, so the shutdown follows the bytes before it and is
        // delayed as they are. Real chunks have at least one byte here, which keeps the empty
        // string free as the marker.
        flow.Hold(due, {});
        return true;
    }
    buffer.resize(static_cast<std::size_t>(n));
    flow.Hold(due, std::move(buffer));
    return true;
}

// Writes what is due; false when the connection broke.
bool WriteDue(int to, Flow& flow, Clock::time_point now) {
    while (flow.Due(now)) {
        Held& front = flow.held.front();
        if (front.bytes.empty()) {
            ::shutdown(to, SHUT_WR);
            flow.writeDone = true;
            flow.held.pop_front();
            continue;
        }
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the benchmark.
        const ssize_t n = ::send(to, front.bytes.data() + flow.written,
                                 front.bytes.size() - flow.written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        flow.written += static_cast<std::size_t>(n);
        // The socket took only part. `written` remembers how far it got, and a later pass sends
        // the rest.
        if (flow.written < front.bytes.size())
            return true;
        flow.heldBytes -= front.bytes.size();
        flow.written = 0;
        flow.held.pop_front();
    }
    return true;
}

// `in` is the flow read from this socket and `out` the one written to it. POLLOUT is asked for
// only when a chunk is due; otherwise an idle writable socket would wake poll at once, over and
// over.
short Events(const Flow& in, const Flow& out, Clock::time_point now) {
    short events = 0;
    if (!in.readDone && in.heldBytes < kMaxHeldBytes)
        events |= POLLIN;
    if (out.Due(now))
        events |= POLLOUT;
    return events;
}

} // namespace

DelayRelay::DelayRelay(unsigned short targetPort, std::chrono::milliseconds oneWay,
                       std::chrono::milliseconds lifetime)
    : targetPort_(targetPort), oneWay_(oneWay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose; getsockname then overwrites `a` with the real port.
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
        std::abort();
    port_ = ntohs(a.sin_port);
    // Started last, because Serve uses the listener and the pipe at once.
    thread_ = std::thread(&DelayRelay::Serve, this, Clock::now() + lifetime);
}

DelayRelay::~DelayRelay() {
    const char stop = 's';
    // The byte wakes poll. The join must come before the closes, since Serve still polls these
    // descriptors; if it already ended at its deadline, the join returns at once.
    [[maybe_unused]] const auto n = ::write(wake_[1], &stop, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void DelayRelay::Serve(Clock::time_point deadline) {
    std::list<Link> links;
    std::vector<pollfd> polled;
    for (;;) {
        auto now = Clock::now();
        if (now >= deadline)
            return;
        // Sleep until something arrives, the next held chunk is due, or the end.
        auto wakeAt = deadline;
        // Slot 0 is the wake pipe and slot 1 the listener; after them come two slots per link,
        // client then server, in list order. The loop over revents below relies on this layout.
        polled.assign({{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}});
        for (const Link& link : links) {
            // A chunk already due waits for its socket to take it (POLLOUT).
            for (const Flow* flow : {&link.up, &link.down})
                if (!flow->held.empty() && !flow->Due(now))
                    wakeAt = std::min(wakeAt, flow->held.front().due);
            polled.push_back({link.client.Get(), Events(link.up, link.down, now), 0});
            polled.push_back({link.server.Get(), Events(link.down, link.up, now), 0});
        }
        // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give 0 and spin until
        // the chunk is due.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now);
        if (::poll(polled.data(), polled.size(),
                   static_cast<int>(std::max<long>(0, wait.count()))) < 0 &&
            errno != EINTR)
            return;
        if (polled[0].revents != 0)
            return;
        now = Clock::now();

        if (polled[1].revents & POLLIN) {
            Fd client(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
            Fd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const sockaddr_in target = Loopback(targetPort_);
            // A loopback connect completes at once; the handshake's cost is
            // the hold on the first chunk instead.
            if (client.Get() >= 0 && server.Get() >= 0 &&
                ::connect(server.Get(), reinterpret_cast<const sockaddr*>(&target),
                          sizeof target) == 0) {
                // Only after the connect, which therefore blocks until it succeeds or fails. On
                // failure both Fds close at the end of this block and the client sees its
                // connection end.
                NoDelayNonBlocking(client.Get());
                NoDelayNonBlocking(server.Get());
                links.push_back({std::move(client), std::move(server), {}, {}, false, false});
                ++connections_;
            }
        }

        std::size_t i = 2;
        for (Link& link : links) {
            // A link accepted in this pass has no slots yet. With one older link `polled` has 4
            // entries, so the new link's index 4 is past the end and reads as no events.
            const short clientEvents = i < polled.size() ? polled[i].revents : 0;
            const short serverEvents = i + 1 < polled.size() ? polled[i + 1].revents : 0;
            i += 2;
            if ((clientEvents & (POLLIN | POLLHUP | POLLERR)) && !link.up.readDone) {
                // For 25 ms one way the first client chunk waits 25 + 50 = 75 ms, later ones 25
                // ms.
                const auto extra = link.started ? std::chrono::milliseconds(0) : 2 * oneWay_;
                // ReadInto may succeed and queue nothing, or queue just the end marker. Comparing
                // sizes and checking for bytes keeps both out of the count.
                const std::size_t before = link.up.held.size();
                link.dead |= !ReadInto(link.client.Get(), link.up, now + oneWay_ + extra);
                if (link.up.held.size() > before && !link.up.held.back().bytes.empty()) {
                    link.started = true;
                    ++clientChunks_;
                }
            }
            if ((serverEvents & (POLLIN | POLLHUP | POLLERR)) && !link.down.readDone) {
                const std::size_t before = link.down.held.size();
                link.dead |= !ReadInto(link.server.Get(), link.down, now + oneWay_);
                // An answer's status line starts its chunk (plain HTTP only).
                if (link.down.held.size() > before &&
                    link.down.held.back().bytes.rfind("HTTP/1.1 429 ", 0) == 0)
                    ++tooMany_;
            }
        }
        now = Clock::now();
        for (Link& link : links) {
            // Tried on every link whatever poll reported; the sends do not block, so a full socket
            // just leaves its chunk queued.
            link.dead |= !WriteDue(link.server.Get(), link.up, now);
            link.dead |= !WriteDue(link.client.Get(), link.down, now);
        }
        // A link closed in one direction stays until the other has finished too. Erasing it closes
        // both sockets.
        links.remove_if([](const Link& link) {
            return link.dead || (link.up.writeDone && link.down.writeDone);
        });
    }
}

} // namespace quenmark::bench
