#include "tests/service/LocalService.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quenmark::test {

namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// A request larger than this is recorded only up to here.
constexpr std::size_t kMaxRequestBytes = 8 * 1024 * 1024;

std::size_t HeaderEnd(std::string_view req) {
    const auto crlf = req.find("\r\n\r\n");
    const auto lf = req.find("\n\n");
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf))
        return crlf + 4;
    return lf == std::string_view::npos ? std::string_view::npos : lf + 2;
}

std::size_t ContentLength(std::string_view head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = lower.find("\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 16, nullptr, 10));
}

template <class Stream> asio::awaitable<std::string> ReadRequest(Stream& stream) {
    std::string request;
    std::vector<char> buffer(64 * 1024);
    std::size_t need = std::string::npos;
    for (;;) {
        asio::error_code ec;
        const std::size_t n = co_await stream.async_read_some(
            asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        request.append(buffer.data(), n);
        if (need == std::string::npos) {
            const std::size_t end = HeaderEnd(request);
            if (end != std::string::npos)
                need = end + ContentLength(std::string_view(request).substr(0, end));
        }
        if (ec || (need != std::string::npos && request.size() >= need) ||
            request.size() >= kMaxRequestBytes)
            break;
    }
    co_return request;
}

ScriptedAnswer Once(std::string bytes, std::chrono::milliseconds delay = 0ms) {
    ScriptedAnswer a;
    a.pieces.push_back({std::move(bytes), delay});
    return a;
}

} // namespace

struct LocalService::Impl {
    ServiceOptions options;
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(1);
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::ssl::context> ssl;
    unsigned short port = 0;
    std::thread thread;
    std::mutex ioMutex; // guards `io` against the serving thread tearing it down

    mutable std::mutex mutex; // guards everything below
    std::deque<ScriptedAnswer> scripts;
    FakeConfig config;
    unsigned configVersion = 0;
    std::optional<unsigned> cachedSearchVersion;
    std::string cachedSearch;
    std::vector<std::string> requests;
    std::vector<RecordedCall> calls;
    std::size_t connections = 0;

    ScriptedAnswer Decide(const std::string& request);
    bool NextAnswersAtOnce() {
        std::lock_guard lock(mutex);
        return !scripts.empty() && !scripts.front().waitForRequest;
    }
    std::string SearchBody();

    template <class Stream> asio::awaitable<void> Answer(Stream& stream) {
        ScriptedAnswer answer;
        if (!NextAnswersAtOnce())
            answer = Decide(co_await ReadRequest(stream));
        else
            answer = Decide("");
        asio::steady_timer timer(stream.get_executor());
        asio::error_code ec;
        for (const Piece& piece : answer.pieces) {
            if (piece.delay > 0ms) {
                timer.expires_after(piece.delay);
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            if (!piece.bytes.empty())
                co_await asio::async_write(stream, asio::buffer(piece.bytes),
                                           asio::redirect_error(asio::use_awaitable, ec));
            if (ec)
                co_return;
        }
        if (answer.holdOpen > 0ms) {
            timer.expires_after(answer.holdOpen);
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    asio::awaitable<void> Serve(tcp::socket socket) {
        asio::error_code ec;
        if (!ssl) {
            co_await Answer(socket);
            socket.shutdown(tcp::socket::shutdown_both, ec);
            co_return;
        }
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *ssl);
        co_await stream.async_handshake(asio::ssl::stream_base::server,
                                        asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return;
        co_await Answer(stream);
        // Sends close_notify; ends when the client closes its side.
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }

    asio::awaitable<void> AcceptLoop() {
        for (;;) {
            asio::error_code ec;
            tcp::socket socket =
                co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (ec == asio::error::operation_aborted || !acceptor->is_open())
                    co_return;
                continue;
            }
            {
                std::lock_guard lock(mutex);
                ++connections;
            }
            asio::co_spawn(*io, Serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> LifetimeCap() {
        asio::steady_timer timer(*io, options.lifetime);
        asio::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        io->stop();
    }
};

std::string LocalService::Impl::SearchBody() {
    if (cachedSearchVersion != configVersion) {
        const std::string xml = config.subtitles.empty()
                                    ? MakeSearchAnswer(config.generatedResults, config.searchStatus)
                                    : MakeSearchAnswer(config.subtitles, config.searchStatus);
        cachedSearch = HttpResponse(200, "OK", Gzip(xml));
        cachedSearchVersion = configVersion;
    }
    return cachedSearch;
}

ScriptedAnswer LocalService::Impl::Decide(const std::string& request) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    if (!scripts.empty()) {
        ScriptedAnswer next = std::move(scripts.front());
        scripts.pop_front();
        return next;
    }
    const std::size_t end = HeaderEnd(request);
    RecordedCall call = ParseCall(end == std::string::npos ? std::string_view()
                                                           : std::string_view(request).substr(end));
    calls.push_back(call);
    const std::string& method = call.method;

    std::chrono::milliseconds delay = 0ms;
    if (auto it = config.delay.find(method); it != config.delay.end())
        delay = it->second;
    if (auto it = config.fail.find(method); it != config.fail.end()) {
        if (it->second == FailMode::Close)
            return Once("", delay);
        if (it->second == FailMode::Http500)
            return Once(HttpResponse(500, "Internal Server Error",
                                     Gzip(MakeFaultAnswer(500, "Internal server error"))),
                        delay);
    }
    if (method == "LogIn")
        return Once(HttpResponse(200, "OK", Gzip(MakeLogInAnswer(config))), delay);
    if (method == "NoOperation")
        return Once(HttpResponse(200, "OK", Gzip(MakeNoOperationAnswer(config))), delay);
    if (method == "LogOut")
        return Once(HttpResponse(200, "OK", Gzip(MakeLogOutAnswer())), delay);
    if (method == "SearchSubtitles")
        return Once(SearchBody(), delay);
    return Once(HttpResponse(200, "OK", Gzip(MakeFaultAnswer(-32601, "Unknown method"))), delay);
}

LocalService::LocalService() : LocalService(ServiceOptions{}) {}

LocalService::LocalService(ServiceOptions options) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.options = std::move(options);
    if (s.options.tls) {
        s.ssl.emplace(asio::ssl::context::tls_server);
        s.ssl->use_certificate_chain(asio::buffer(s.options.tls->certPem));
        s.ssl->use_private_key(asio::buffer(s.options.tls->keyPem), asio::ssl::context::pem);
    }
    s.acceptor.emplace(*s.io,
                       tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), s.options.port));
    s.port = s.acceptor->local_endpoint().port();
    asio::co_spawn(*s.io, s.AcceptLoop(), asio::detached);
    asio::co_spawn(*s.io, s.LifetimeCap(), asio::detached);
    s.thread = std::thread([&s] {
        try {
            s.io->run();
        } catch (...) {
            // A failing handler ends the service; the test then sees closed connections.
        }
        std::lock_guard lock(s.ioMutex);
        s.acceptor.reset();
        s.io.reset(); // closes every connection still open
    });
}

LocalService::~LocalService() {
    {
        std::lock_guard lock(impl_->ioMutex);
        if (impl_->io)
            impl_->io->stop();
    }
    impl_->thread.join();
}

unsigned short LocalService::Port() const {
    return impl_->port;
}

std::string LocalService::Endpoint() const {
    return Endpoint("127.0.0.1");
}

std::string LocalService::Endpoint(std::string_view host) const {
    return std::string(impl_->ssl ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(impl_->port) + "/xml-rpc";
}

void LocalService::Script(ScriptedAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.push_back(std::move(answer));
}

void LocalService::Script(std::string bytes) {
    Script(Once(std::move(bytes)));
}

void LocalService::Configure(FakeConfig config) {
    std::lock_guard lock(impl_->mutex);
    impl_->config = std::move(config);
    ++impl_->configVersion;
}

FakeConfig LocalService::Config() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->config;
}

std::vector<std::string> LocalService::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<RecordedCall> LocalService::Calls() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->calls;
}

std::size_t LocalService::Connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

namespace {

sockaddr_in Loopback(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// True when a non-blocking connect to `port` completes within `ms`.
bool ConnectsWithin(int fd, unsigned short port, int ms) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const sockaddr_in a = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return true;
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLOUT);
}

} // namespace

HangingListener::HangingListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("HangingListener: cannot listen");
    port_ = ntohs(a.sin_port);
    // Never accept: fill the queue until a connect stops completing.
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        fillers_.push_back(fd);
        if (!ConnectsWithin(fd, port_, 200))
            return;
    }
    throw std::runtime_error("HangingListener: the accept queue never filled");
}

HangingListener::~HangingListener() {
    for (int fd : fillers_)
        ::close(fd);
    if (listener_ >= 0)
        ::close(listener_);
}

std::string HangingListener::Endpoint() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/xml-rpc";
}

unsigned short UnusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("UnusedLoopbackPort: cannot bind");
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace quenmark::test
