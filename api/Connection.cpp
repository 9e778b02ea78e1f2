/*
 * Carries one request and its answer over a TCP or TLS connection made for that exchange alone.
 * ExchangeWith gets a stream from OpenConnection, hands it to ExchangeOver and adds the endpoint's
 * host to a failure. Open spends one budget on lookup and connect, then a fresh one on the TLS
 * handshake, waiting in short slices with AntiFreeze::Dispatch between them. The handlers of io_
 * run only while the calling thread is inside such a wait, Read or the destructor, and report
 * through flags, so a pending operation must end before the state it refers to goes.
 */
#include "api/Connection.h"

#include "service/AntiFreeze.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace quenmark {

namespace {

using asio::ip::tcp;

// Shared by the whole process, so byHost is touched only under mutex. std::less<> lets find take a
// string_view without building a string.
struct TestAddresses {
    std::mutex mutex;
    std::map<std::string, std::vector<asio::ip::address>, std::less<>> byHost;
};

TestAddresses& TestAddressTable() {
    static TestAddresses table;
    return table;
}

// Returns a copy made under the lock, so a caller can walk the list even after SetTestAddresses
// has replaced or erased the entry.
std::optional<std::vector<asio::ip::address>> ResolvedForTests(std::string_view host) {
    TestAddresses& table = TestAddressTable();
    const std::lock_guard lock(table.mutex);
    const auto found = table.byHost.find(host);
    if (found == table.byHost.end())
        return std::nullopt;
    return found->second;
}

// Open must succeed before Write or Read is used. Once tls_ is engaged both go through it, else
// straight to the socket. The object has to stay where it is, since the read handler holds `this`
// and tls_ refers to socket_.
class Connection final : public ByteStream {
public:
    explicit Connection(int connectMs) : connectMs_(connectMs), socket_(io_) {}

    ~Connection() override {
        // Completes whatever is still pending before the handlers' state goes.
        asio::error_code ec;
        socket_.close(ec);
        // An io_context that ran out of work stays stopped, and run() would then return at once
        // without calling the aborted handlers.
        io_.restart();
        // Destructors are noexcept by default, so an exception leaving run() would end the
        // program.
        try {
            io_.run();
        } catch (...) {
            // A handler's error has no one left to hear it.
        }
    }

    // nullopt once open; else why not.
    std::optional<CallFailure> Open(const Endpoint& endpoint, AntiFreeze& antiFreeze) {
        // Resolve lowers this and the connect gets the rest: with 10000 ms, a lookup charged for
        // four slices of 50 ms leaves 9800 ms.
        int budget = connectMs_;
        std::vector<tcp::endpoint> addresses;
        if (auto failure = Resolve(endpoint, antiFreeze, budget, addresses))
            return failure;
        // The handler writes to these two locals by reference. That holds because WaitWithinBudget
        // returns only after the handler has run, even when the wait is given up.
        bool done = false;
        asio::error_code result;
        asio::async_connect(socket_, addresses,
                            [&](const asio::error_code& e, const tcp::endpoint&) {
                                result = e;
                                done = true;
                            });
        if (auto waited = WaitWithinBudget(done, antiFreeze, budget))
            return waited;
        // The addresses are tried in order and only the last error is reported, so this is the
        // last address refusing, not necessarily all of them.
        if (result == asio::error::connection_refused)
            return Failure(FailureKind::ConnectRefused);
        if (result == asio::error::timed_out)
            return Failure(FailureKind::ConnectTimeOut);
        if (result)
            return Failure(FailureKind::ConnectionLost, result.message());
        asio::error_code ec;
        socket_.set_option(asio::socket_base::keep_alive(true), ec);
        return endpoint.tls ? Handshake(endpoint.host, antiFreeze) : std::nullopt;
    }

    // asio::write repeats until the whole buffer is taken or an error occurs, so true means that
    // all bytes were handed over, not that the peer has them.
    bool Write(std::string_view bytes) override {
        asio::error_code ec;
        if (tls_)
            asio::write(*tls_, asio::buffer(bytes.data(), bytes.size()), ec);
        else
            asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }

    ReadOutcome Read(int waitMs) override {
        // At most one read is pending. If an earlier call ran out of time its read is still under
        // way, and this call only waits on; starting another would put two reads on the same
        // buffer_.
        if (!reading_) {
            reading_ = true;
            readDone_ = false;
            auto handler = [this](const asio::error_code& e, std::size_t n) {
                readError_ = e;
                readBytes_ = n;
                readDone_ = true;
            };
            if (tls_)
                tls_->async_read_some(asio::buffer(buffer_), handler);
            else
                socket_.async_read_some(asio::buffer(buffer_), handler);
        }
        // Time ran out: reading_ stays true, so bytes arriving between calls are delivered by a
        // later one.
        if (!RunFor(readDone_, waitMs))
            return {};
        reading_ = false;
        ReadOutcome outcome;
        // Bytes go first even if an error came with them; a later read meets that error again. The
        // view points into buffer_ and holds only until the next Read starts filling it.
        if (readBytes_ > 0)
            outcome.bytes = std::string_view(buffer_.data(), readBytes_);
        else if (readError_ == asio::error::eof || readError_ == asio::ssl::error::stream_truncated)
            outcome.closed = true; // the gzip trailer still checks a body cut short
        else
            outcome.failed = true;
        return outcome;
    }

private:
    // Runs the handlers of `io` for up to `ms`; true once `done` is set.
    static bool RunFor(asio::io_context& io, const bool& done, int ms) {
        // Returns early once the handlers have run and no work is left. restart() is needed
        // because an earlier run may have stopped the context, and at least 1 ms is given so that
        // a wait of 0 still lets ready handlers run.
        if (!done) {
            io.restart();
            io.run_for(std::chrono::milliseconds(std::max(ms, 1)));
        }
        return done;
    }
    bool RunFor(const bool& done, int ms) { return RunFor(io_, done, ms); }

    static CallFailure Failure(FailureKind kind, std::string detail = {}) {
        return CallFailure{kind, {}, std::move(detail)};
    }

    // Waits in slices on `io`, dispatching after each, until `done` (nullopt),
    // the budget is spent (the connect time-out) or the wait is abandoned
    // (Cancelled).
    static std::optional<FailureKind> WaitInSlices(asio::io_context& io, const bool& done,
                                                   AntiFreeze& antiFreeze, int& budget) {
        // The slice bounds the time between two dispatches. With IdleTimeOut 200 it is 125 ms, so
        // a budget of 300 goes to 175, 50 and -75, and the wait ends after the third slice.
        const int idle = antiFreeze.IdleTimeOut > 0 ? antiFreeze.IdleTimeOut : 50;
        const int slice = std::min(idle, 125);
        for (;;) {
            if (RunFor(io, done, slice))
                return std::nullopt;
            // A full slice is charged only when it ended without `done`; time spent inside
            // Dispatch is not counted.
            budget -= slice;
            if (!antiFreeze.Dispatch())
                return FailureKind::Cancelled;
            // Dispatch may have taken long enough for the operation to finish, so handlers get one
            // last turn. If `done` is set there, the loop goes round and returns nullopt.
            if (budget <= 0 && !RunFor(io, done, 0))
                return FailureKind::ConnectTimeOut;
        }
    }

    // WaitInSlices on the connection; a wait that ends without `done` gives
    // the pending operation up.
    std::optional<CallFailure> WaitWithinBudget(const bool& done, AntiFreeze& antiFreeze,
                                                int& budget) {
        const auto why = WaitInSlices(io_, done, antiFreeze, budget);
        if (!why)
            return std::nullopt;
        // Closing the socket aborts the operation, and run() then calls its handler. Both must
        // happen before returning, since that handler refers to the caller's locals.
        asio::error_code ec;
        socket_.close(ec);
        io_.restart();
        io_.run();
        return Failure(*why);
    }

    // The host's addresses, looked up without blocking the caller: the
    // lookup (getaddrinfo on asio's resolver thread) runs while the waits
    // dispatch, within the connect budget. A lookup given up cannot be
    // stopped, so it finishes on a thread of its own and its result is
    // dropped.
    static std::optional<CallFailure> Resolve(const Endpoint& endpoint, AntiFreeze& antiFreeze,
                                              int& budget, std::vector<tcp::endpoint>& addresses) {
        if (auto overridden = ResolvedForTests(endpoint.host)) {
            for (const auto& address : *overridden)
                addresses.emplace_back(address, endpoint.port);
            return std::nullopt;
        }
        // An address literal needs no lookup, so it uses no budget and never reaches the resolver.
        asio::error_code notAddress;
        const auto literal = asio::ip::make_address(endpoint.host, notAddress);
        if (!notAddress) {
            addresses.emplace_back(literal, endpoint.port);
            return std::nullopt;
        }
        // Kept on the heap because a lookup given up outlives this call. It has its own
        // io_context, so that the connection's can be drained without waiting for it; `io` comes
        // before `resolver`, which is built on it.
        struct Lookup {
            asio::io_context io{1};
            tcp::resolver resolver{io};
            bool done = false;
            asio::error_code error;
            tcp::resolver::results_type found;
        };
        auto lookup = std::make_unique<Lookup>();
        // The handler uses this plain pointer, which stays valid when ownership moves to the
        // thread below, as moving a unique_ptr leaves its object in place.
        Lookup* state = lookup.get();
        state->resolver.async_resolve(
            endpoint.host, std::to_string(endpoint.port),
            [state](const asio::error_code& e, tcp::resolver::results_type found) {
                state->error = e;
                state->found = std::move(found);
                state->done = true;
            });
        if (const auto why = WaitInSlices(state->io, state->done, antiFreeze, budget)) {
            state->resolver.cancel();
            std::thread([lookup = std::move(lookup)] { lookup->io.run(); }).detach();
            // The budget ran out before any connect was tried, so the time-out is reported as a
            // name failure; Cancelled passes unchanged.
            return Failure(*why == FailureKind::ConnectTimeOut ? FailureKind::NameResolution : *why,
                           *why == FailureKind::ConnectTimeOut ? "no answer in time"
                                                               : std::string());
        }
        if (state->error || state->found.empty())
            return Failure(FailureKind::NameResolution,
                           state->error ? state->error.message() : std::string());
        for (const auto& entry : state->found)
            addresses.push_back(entry.endpoint());
        return std::nullopt;
    }

    // The socket must be connected. Settings made on context_ have to precede tls_, because an SSL
    // object takes them over when it is created.
    std::optional<CallFailure> Handshake(const std::string& host, AntiFreeze& antiFreeze) {
        context_.emplace(asio::ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(context_->native_handle(), TLS1_2_VERSION);
        asio::error_code ec;
        context_->set_default_verify_paths(ec);
        if (ec)
            return Failure(FailureKind::Tls, "no certificate store: " + ec.message());
        // Without this a client handshake would succeed even with a chain that does not verify.
        context_->set_verify_mode(asio::ssl::verify_peer);
        tls_.emplace(socket_, *context_);
        SSL* ssl = tls_->native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // Refuses a star that is only part of a label, as in w*.example.org; a whole label, as in
        // *.example.org, still matches.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // A literal address is matched against the certificate's IP entries. A name is matched as
        // a host name and also sent as SNI, which carries names only.
        asio::ip::make_address(host, ec);
        if (!ec) {
            if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
                return Failure(FailureKind::Tls, "bad address");
        } else if (SSL_set1_host(ssl, host.c_str()) != 1 ||
                   SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
            return Failure(FailureKind::Tls, "bad host name");
        }
        bool done = false;
        asio::error_code result;
        tls_->async_handshake(asio::ssl::stream_base::client, [&](const asio::error_code& e) {
            result = e;
            done = true;
        });
        // A fresh budget: what lookup and connect used is not taken off.
        int budget = connectMs_;
        if (auto waited = WaitWithinBudget(done, antiFreeze, budget))
            return waited;
        if (!result)
            return std::nullopt;
        // The certificate check's own words say most, when it was the cause.
        const long verified = SSL_get_verify_result(ssl);
        if (verified != X509_V_OK)
            return Failure(FailureKind::Tls,
                           std::string("certificate: ") + X509_verify_cert_error_string(verified));
        return Failure(FailureKind::Tls, result.message());
    }

    // Spent up to twice, once for lookup and connect together and once for the handshake.
    int connectMs_;
    // Destruction order matters: the TLS stream refers to the socket, and
    // both to the io_context.
    asio::io_context io_{1};
    std::optional<asio::ssl::context> context_;
    tcp::socket socket_;
    std::optional<asio::ssl::stream<tcp::socket&>> tls_;
    // Target of the pending read, so it must not be touched while reading_ is true.
    std::array<char, 64 * 1024> buffer_{};
    bool reading_ = false;
    bool readDone_ = false;
    asio::error_code readError_;
    std::size_t readBytes_ = 0;
};

} // namespace

CallResult ExchangeWith(const Endpoint& endpoint, std::string_view head, std::string_view body,
                        const ExchangeOptions& options) {
    // Failures made further down leave the host empty; it is filled in here, in the form of the
    // Host header.
    const auto withHost = [&](CallFailure failure) {
        failure.host = endpoint.HostHeader();
        return failure;
    };
    try {
        AntiFreeze& antiFreeze = AntiFreeze::Instance();
        // The stream lives in this variant, so the connection closes when the try block is left,
        // whatever the outcome.
        auto opened = OpenConnection(endpoint, antiFreeze, options.timeOuts);
        if (auto* failure = std::get_if<CallFailure>(&opened))
            return withHost(std::move(*failure));
        CallResult answer = ExchangeOver(*std::get<std::unique_ptr<ByteStream>>(opened), head, body,
                                         antiFreeze, options);
        if (!answer.Ok())
            return withHost(answer.Failure());
        return answer;
    } catch (const std::bad_alloc&) {
        // Running out of memory counts as an answer too large to hold.
        return withHost({FailureKind::TooLarge, {}, {}});
    } catch (const std::exception& e) {
        return withHost({FailureKind::BadAnswer, {}, e.what()});
    }
}

void SetTestAddresses(const std::string& host, const std::vector<std::string>& addresses) {
    // Parsed before the lock is taken: make_address throws on bad text, and the table is then
    // unchanged.
    std::vector<asio::ip::address> parsed;
    parsed.reserve(addresses.size());
    for (const auto& address : addresses)
        parsed.push_back(asio::ip::make_address(address));
    TestAddresses& table = TestAddressTable();
    const std::lock_guard lock(table.mutex);
    if (parsed.empty())
        table.byHost.erase(host);
    else
        table.byHost[host] = std::move(parsed);
}

std::variant<std::unique_ptr<ByteStream>, CallFailure>
OpenConnection(const Endpoint& endpoint, AntiFreeze& antiFreeze, const XmlRpcTimeOuts& timeOuts) {
    // On failure the unique_ptr destroys the half-open connection, whose destructor closes the
    // socket.
    auto connection = std::make_unique<Connection>(timeOuts.connectMs);
    if (auto failure = connection->Open(endpoint, antiFreeze))
        return std::move(*failure);
    return std::unique_ptr<ByteStream>(std::move(connection));
}

} // namespace quenmark
