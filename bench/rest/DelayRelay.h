#pragma once

// A delaying TCP relay on loopback, so benchmarks see round trips as on a
// real network (these kernels have no netem). Every chunk waits `oneWay` in
// each direction before it is passed on, in order; a new connection's first
// chunk waits one round trip more, as a TCP handshake would cost. Listens on
// 127.0.0.1 on a port the system picks, forwards to 127.0.0.1:target only,
// serves from its own thread, and stops in its destructor or by itself when
// its lifetime cap runs out.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

namespace quenmark::bench {

class DelayRelay {
public:
    DelayRelay(unsigned short targetPort, std::chrono::milliseconds oneWay,
               std::chrono::milliseconds lifetime = std::chrono::minutes(10));
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    unsigned short Port() const { return port_; }
    // Connections accepted so far.
    std::size_t Connections() const { return connections_.load(); }
    // Chunks read from clients so far (about one per request).
    std::size_t ClientChunks() const { return clientChunks_.load(); }
    // 429 answers passed back to clients so far.
    std::size_t TooManyAnswers() const { return tooMany_.load(); }

private:
    void Serve(std::chrono::steady_clock::time_point deadline);

    unsigned short targetPort_;
    std::chrono::milliseconds oneWay_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    unsigned short port_ = 0;
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> clientChunks_{0};
    std::atomic<std::size_t> tooMany_{0};
    std::thread thread_;
};

} // namespace quenmark::bench
