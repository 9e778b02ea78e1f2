#include "api/Connection.h"

#include "service/AntiFreeze.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <optional>

namespace quenmark {

namespace {

using asio::ip::tcp;

class Connection final : public ByteStream {
public:
    Connection() : socket_(io_) {}

    ~Connection() override {
        // Completes whatever is still pending before the handlers' state goes.
        asio::error_code ec;
        socket_.close(ec);
        io_.restart();
        io_.run();
    }

    // nullopt once open; else why not.
    std::optional<CallFailure> Open(const Endpoint& endpoint, AntiFreeze& antiFreeze) {
        asio::error_code ec;
        tcp::resolver resolver(io_);
        const auto found = resolver.resolve(endpoint.host, std::to_string(endpoint.port), ec);
        if (ec || found.empty())
            return Failure(FailureKind::NameResolution, ec ? ec.message() : std::string());

        bool done = false;
        asio::error_code result;
        socket_.async_connect(found.begin()->endpoint(), [&](const asio::error_code& e) {
            result = e;
            done = true;
        });
        if (auto waited = WaitWithinBudget(done, antiFreeze, FailureKind::ConnectTimeOut))
            return waited;
        if (result == asio::error::connection_refused)
            return Failure(FailureKind::ConnectRefused);
        if (result == asio::error::timed_out)
            return Failure(FailureKind::ConnectTimeOut);
        if (result)
            return Failure(FailureKind::ConnectionLost, result.message());
        socket_.set_option(asio::socket_base::keep_alive(true), ec);
        return endpoint.tls ? Handshake(endpoint.host, antiFreeze) : std::nullopt;
    }

    bool Write(std::string_view bytes) override {
        asio::error_code ec;
        if (tls_)
            asio::write(*tls_, asio::buffer(bytes.data(), bytes.size()), ec);
        else
            asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }

    ReadOutcome Read(int waitMs) override {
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
        if (!RunFor(readDone_, waitMs))
            return {};
        reading_ = false;
        ReadOutcome outcome;
        if (readBytes_ > 0)
            outcome.bytes = std::string_view(buffer_.data(), readBytes_);
        else if (readError_ == asio::error::eof || readError_ == asio::ssl::error::stream_truncated)
            outcome.closed = true; // the gzip trailer still checks a body cut short
        else
            outcome.failed = true;
        return outcome;
    }

private:
    // Runs the connection's handlers for up to `ms`; true once `done` is set.
    bool RunFor(const bool& done, int ms) {
        if (!done) {
            io_.restart();
            io_.run_for(std::chrono::milliseconds(std::max(ms, 1)));
        }
        return done;
    }

    static CallFailure Failure(FailureKind kind, std::string detail = {}) {
        return CallFailure{kind, {}, std::move(detail)};
    }

    // Waits in slices, dispatching after each, until `done` (nullopt) or the
    // connect budget is spent (`late`) or the wait is abandoned; then gives
    // the pending operation up.
    std::optional<CallFailure> WaitWithinBudget(const bool& done, AntiFreeze& antiFreeze,
                                                FailureKind late) {
        const int idle = antiFreeze.IdleTimeOut > 0 ? antiFreeze.IdleTimeOut : 50;
        const int slice = std::min(idle, 125);
        FailureKind why = late;
        for (int budget = antiFreeze.ConnectTimeOut;;) {
            if (RunFor(done, slice))
                return std::nullopt;
            budget -= slice;
            if (!antiFreeze.Dispatch()) {
                why = FailureKind::Cancelled;
                break;
            }
            if (budget <= 0 && !RunFor(done, 0))
                break;
        }
        asio::error_code ec;
        socket_.close(ec);
        io_.restart();
        io_.run();
        return Failure(why);
    }

    std::optional<CallFailure> Handshake(const std::string& host, AntiFreeze& antiFreeze) {
        context_.emplace(asio::ssl::context::tls_client);
        SSL_CTX_set_min_proto_version(context_->native_handle(), TLS1_2_VERSION);
        asio::error_code ec;
        context_->set_default_verify_paths(ec);
        if (ec)
            return Failure(FailureKind::Tls, "no certificate store: " + ec.message());
        context_->set_verify_mode(asio::ssl::verify_peer);
        tls_.emplace(socket_, *context_);
        SSL* ssl = tls_->native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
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
        if (auto waited = WaitWithinBudget(done, antiFreeze, FailureKind::ConnectTimeOut))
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

    // Destruction order matters: the TLS stream refers to the socket, and
    // both to the io_context.
    asio::io_context io_{1};
    std::optional<asio::ssl::context> context_;
    tcp::socket socket_;
    std::optional<asio::ssl::stream<tcp::socket&>> tls_;
    std::array<char, 64 * 1024> buffer_{};
    bool reading_ = false;
    bool readDone_ = false;
    asio::error_code readError_;
    std::size_t readBytes_ = 0;
};

} // namespace

CallResult ExchangeWith(const Endpoint& endpoint, std::string_view head, std::string_view body) {
    const auto withHost = [&](CallFailure failure) {
        failure.host = endpoint.HostHeader();
        return failure;
    };
    try {
        AntiFreeze& antiFreeze = AntiFreeze::Instance();
        auto opened = OpenConnection(endpoint, antiFreeze);
        if (auto* failure = std::get_if<CallFailure>(&opened))
            return withHost(std::move(*failure));
        CallResult answer =
            ExchangeOver(*std::get<std::unique_ptr<ByteStream>>(opened), head, body, antiFreeze);
        if (!answer.Ok())
            return withHost(answer.Failure());
        return answer;
    } catch (const std::bad_alloc&) {
        return withHost({FailureKind::TooLarge, {}, {}});
    } catch (const std::exception& e) {
        return withHost({FailureKind::BadAnswer, {}, e.what()});
    }
}

std::variant<std::unique_ptr<ByteStream>, CallFailure> OpenConnection(const Endpoint& endpoint,
                                                                      AntiFreeze& antiFreeze) {
    auto connection = std::make_unique<Connection>();
    if (auto failure = connection->Open(endpoint, antiFreeze))
        return std::move(*failure);
    return std::unique_ptr<ByteStream>(std::move(connection));
}

} // namespace quenmark
