/*
 * Serves scripted or generated HTTP answers on a loopback port from one background thread, so
 * tests can talk to it over real sockets. The constructor binds the port and starts that thread;
 * AcceptLoop then spawns a Serve coroutine per accepted connection, and Answer reads a request,
 * asks Decide what to send and writes it piece by piece. Queued scripts go before the REST face,
 * which goes before the XML-RPC face. `mutex` guards the queue, configuration and records that the
 * test's threads share with the serving thread, while `ioMutex` covers shutdown. The helpers at
 * the end produce connects that hang or are refused.
 */
#include "tests/service/LocalService.h"

#include "tests/service/RequestReader.h"
#include "tests/service/ZipArchive.h"

#include <asio.hpp>
#include <asio/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <map>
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

// The defaults of ScriptedAnswer stay in force: the request is read first and nothing is held
// open. Empty `bytes` send nothing, so the client just sees the connection close after `delay`.
ScriptedAnswer Once(std::string bytes, std::chrono::milliseconds delay = 0ms) {
    ScriptedAnswer a;
    a.pieces.push_back({std::move(bytes), delay});
    return a;
}

} // namespace

struct LocalService::Impl {
    ServiceOptions options;
    // Held by pointer so that the serving thread can destroy it, and with it the suspended
    // coroutines and their sockets, while the rest of Impl lives on for the getters.
    std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>(1);
    // Refers to `io`, so it has to be reset before `io` is.
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::ssl::context> ssl;
    unsigned short port = 0;
    std::thread thread;
    std::mutex ioMutex; // guards `io` against the serving thread tearing it down

    mutable std::mutex mutex; // guards everything below
    std::deque<ScriptedAnswer> scripts;
    FakeConfig config;
    unsigned configVersion = 0;
    // Empty until the first search; an empty optional differs from any version, so that search
    // always builds the answer.
    std::optional<unsigned> cachedSearchVersion;
    std::string cachedSearch;
    std::vector<std::string> requests;
    std::vector<RecordedCall> calls;
    std::size_t connections = 0;

    RestFake rest;
    std::vector<RecordedRequest> httpRequests;
    // Files the XML-RPC face serves, by path.
    std::map<std::string, std::pair<std::string, std::string>> files; // path -> (type, bytes)
    std::size_t xmlRpcDownloads = 0;
    std::optional<XmlRpcSessions> sessions;

    // What to send for one request, and whether the connection stays open.
    struct Decision {
        ScriptedAnswer answer;
        // Stays false for scripted and XML-RPC answers, so those close the connection; a REST
        // outcome may set it.
        bool keepOpen = false;
        bool stall = false;
    };
    // Locks `mutex` itself, so the caller must not hold it.
    Decision Decide(const std::string& request, std::size_t connection);
    ScriptedAnswer DecideXmlRpc(const std::string& request);
    ScriptedAnswer DecideFile(const std::string& path);
    // Decide and its helpers call this with `mutex` held, so the callback must not call
    // LocalService methods that lock it, such as Requests().
    void Log(const std::string& line) const {
        if (options.log)
            options.log(line);
    }
    // Looks at the front script without taking it. Script() only appends, and Answer goes on to
    // Decide without suspending, so the script seen here is the one Decide pops.
    bool NextAnswersAtOnce() {
        std::lock_guard lock(mutex);
        return !scripts.empty() && !scripts.front().waitForRequest;
    }
    std::string SearchBody();
    std::string Scheme() const { return ssl ? "https" : "http"; }
    FakeConfig Served(FakeConfig config);

    // Stream is the bare socket or the TLS stream around it. Each round of the loop handles one
    // request; the caller closes the connection once this returns.
    template <class Stream> asio::awaitable<void> Answer(Stream& stream, std::size_t connection) {
        RequestReader reader;
        asio::steady_timer timer(stream.get_executor());
        asio::error_code ec;
        for (bool first = true;; first = false) {
            Decision decision;
            // Checked for the first request alone: on a connection kept open, a queued script with
            // waitForRequest false still waits for the next request.
            if (first && NextAnswersAtOnce()) {
                decision = Decide("", connection);
            } else {
                const std::string request = co_await reader.Next(stream);
                // An empty first request goes on to Decide instead, so a client that connects and
                // sends nothing is still recorded and still uses up a queued script.
                if (request.empty() && !first)
                    co_return; // the client closed a kept-alive connection
                // Returns before Decide, so an oversized request is neither recorded nor answered
                // from the script queue.
                if (reader.TooLarge()) {
                    // Refused before its body is read, so a peer cannot fill our memory.
                    Log("request over " + std::to_string(kMaxRequestBytes) + " bytes -> 413");
                    const std::string refusal = Serialize({413, {{"Connection", "close"}}, ""});
                    co_await asio::async_write(stream, asio::buffer(refusal),
                                               asio::redirect_error(asio::use_awaitable, ec));
                    co_return;
                }
                decision = Decide(request, connection);
            }
            // The buffers written below point into `decision`, which lives in the coroutine frame
            // and so outlasts every suspension of this round.
            const ScriptedAnswer& answer = decision.answer;
            for (const Piece& piece : answer.pieces) {
                // A delay runs from the end of the previous write: with delays of 0 ms and 50 ms,
                // the second piece leaves 50 ms after the first was written. A piece with empty
                // bytes is a pure pause.
                if (piece.delay > 0ms) {
                    timer.expires_after(piece.delay);
                    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                }
                if (!piece.bytes.empty())
                    co_await asio::async_write(stream, asio::buffer(piece.bytes),
                                               asio::redirect_error(asio::use_awaitable, ec));
                // Once a write fails, usually because the client has gone, the remaining pieces
                // and their delays are skipped.
                if (ec)
                    co_return;
            }
            if (decision.stall) {
                // Never answers; the service's lifetime cap ends it.
                timer.expires_after(options.lifetime);
                // LifetimeCap began waiting for the same duration earlier, so it stops `io` first
                // and this coroutine is destroyed while suspended here.
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                co_return;
            }
            // Nothing is read during this wait; what the client sends meanwhile stays in the
            // socket.
            if (answer.holdOpen > 0ms) {
                timer.expires_after(answer.holdOpen);
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            if (!decision.keepOpen)
                co_return;
        }
    }

    // Takes the socket by value, so the coroutine frame owns it and the connection closes when the
    // frame goes, whether by returning or by the teardown of `io`.
    asio::awaitable<void> Serve(tcp::socket socket, std::size_t connection) {
        asio::error_code ec;
        if (!ssl) {
            co_await Answer(socket, connection);
            // The error is ignored, since the client may already have closed its side.
            socket.shutdown(tcp::socket::shutdown_both, ec);
            co_return;
        }
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *ssl);
        co_await stream.async_handshake(asio::ssl::stream_base::server,
                                        asio::redirect_error(asio::use_awaitable, ec));
        // A client that rejects the certificate ends here: it counts in Connections() but leaves
        // no request behind.
        if (ec)
            co_return;
        co_await Answer(stream, connection);
        // Sends close_notify; ends when the client closes its side.
        co_await stream.async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
    }

    // Runs until the acceptor is closed or the wait is aborted. Other accept errors concern a
    // single connection attempt, so the loop carries on.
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
            std::size_t connection = 0;
            {
                std::lock_guard lock(mutex);
                // Incremented before use, so the first connection is number 1, as
                // RecordedRequest::connection expects.
                connection = ++connections;
            }
            // Connections take turns on the one serving thread, switching at each co_await, so a
            // delayed or stalled answer does not hold up the others.
            asio::co_spawn(*io, Serve(std::move(socket), connection), asio::detached);
        }
    }

    // Stopping `io` makes run() return on the serving thread, which then tears down the acceptor
    // and the open connections.
    asio::awaitable<void> LifetimeCap() {
        asio::steady_timer timer(*io, options.lifetime);
        asio::error_code ec;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        io->stop();
    }
};

// Keeps the complete compressed response and rebuilds it only after Configure has raised
// configVersion, so repeated searches cost no XML or gzip work. Example: built at version 1, it is
// reused until Configure makes the version 2. Explicit subtitles take precedence over
// generatedResults. Needs `mutex` held.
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

// The first case that matches wins, so the order of the tests below is the order of precedence.
// `mutex` stays locked until the return, which is why the helpers called from here must not lock
// it again.
LocalService::Impl::Decision LocalService::Impl::Decide(const std::string& request,
                                                        std::size_t connection) {
    std::lock_guard lock(mutex);
    RecordedRequest parsed = ParseRequest(request);
    parsed.connection = connection;
    parsed.at = std::chrono::steady_clock::now();
    // Recorded before any case is chosen, so scripted requests are kept as well, including the
    // empty one of a script that reads nothing.
    if (options.record) {
        requests.push_back(request);
        httpRequests.push_back(parsed);
    }
    if (!scripts.empty()) {
        // Leaves keepOpen and stall false, so a scripted answer ends its connection even if
        // earlier requests on it were kept alive.
        Decision next{std::move(scripts.front())};
        scripts.pop_front();
        return next;
    }
    const std::string path = parsed.Path();
    if (RestFake::Owns(path)) {
        const RestOutcome outcome = rest.Handle(parsed, Scheme(), port);
        if (options.log) {
            const bool api = path.starts_with(std::string(kRestBasePath) + "/");
            // The status code follows the nine characters of "HTTP/1.1 ": "HTTP/1.1 200 OK" gives
            // "200". The outcome must therefore start with a status line.
            const std::string status = outcome.bytes.substr(9, 3);
            Log(api ? "REST " + parsed.method + " " + parsed.target.substr(kRestBasePath.size()) +
                          " -> " + status
                    : "fetch " + path + " -> " + status);
        }
        // Any outcome other than KeepOpen and Stall leaves both flags false, so the connection
        // closes after the answer.
        return {Once(outcome.bytes, outcome.delay), outcome.then == RestOutcome::Then::KeepOpen,
                outcome.then == RestOutcome::Then::Stall};
    }
    if (parsed.method == "GET" && path.starts_with("/download/"))
        return {DecideFile(path)};
    if (parsed.method == "GET" && sessions) {
        // A path that is no subtitle page falls through to the 404 below.
        if (const auto page = sessions->Page(path, config.subtitles)) {
            Log("page " + path);
            return {Once(
                Serialize({200,
                           {{"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}},
                           *page}))};
        }
    }
    // Without this case an empty request, whose method is not "POST", would be logged and answered
    // as a 404.
    if (request.empty() && sessions)
        return {Once("")}; // connected, sent nothing, went
    // Applies with sessions only. Without them any other request reaches the XML-RPC face,
    // whatever its method or path.
    if (parsed.method != "POST" && sessions) {
        Log(parsed.method + " " + path + " -> 404");
        return {Once(Serialize({404, {{"Connection", "close"}}, ""}))};
    }
    return {DecideXmlRpc(request)};
}

// Called with `mutex` held.
ScriptedAnswer LocalService::Impl::DecideFile(const std::string& path) {
    const auto notFound = [&] {
        Log("GET " + path + " -> 404");
        return Once("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    };
    std::string plain = path;
    // The link may carry a session, so it is looked up without it first. Download is then asked
    // only about files that exist, and a 404 never reaches the session's accounting.
    if (sessions) {
        if (files.find(XmlRpcSessions::WithoutSession(path)) == files.end())
            return notFound();
        const XmlRpcSessions::Grant grant = sessions->Download(path, "127.0.0.1");
        Log(grant.summary);
        if (!grant.allowed)
            return Once(
                Serialize({406,
                           {{"Content-Type", "text/plain; charset=utf-8"}, {"Connection", "close"}},
                           grant.refusal}));
        // From here on the path the grant names is used, since `files` has no keys with a session
        // in them.
        plain = grant.path;
    }
    const auto it = files.find(plain);
    if (it == files.end())
        return notFound();
    // Counts files actually sent; refusals and 404s have returned by now. The NoOperation answer
    // adds this number.
    ++xmlRpcDownloads;
    // The part after the last slash: "/download/filead/42.gz" is offered as "42.gz".
    const std::string name = plain.substr(plain.rfind('/') + 1);
    return Once("HTTP/1.1 200 OK\r\nContent-Type: " + it->second.first +
                "\r\nContent-Disposition: attachment; filename=\"" + name +
                "\"\r\nContent-Length: " + std::to_string(it->second.second.size()) +
                "\r\nConnection: close\r\n\r\n" + it->second.second);
}

// Called with `mutex` held.
ScriptedAnswer LocalService::Impl::DecideXmlRpc(const std::string& request) {
    // With no blank line in the request there is no body to find, and an empty one is parsed
    // instead.
    const std::size_t end = HeaderEnd(request);
    RecordedCall call = ParseCall(end == std::string::npos ? std::string_view()
                                                           : std::string_view(request).substr(end));
    // Recorded before the path is checked, so with sessions a POST to a wrong path is still listed
    // in Calls().
    if (options.record)
        calls.push_back(call);
    const std::string& method = call.method;
    // The session branch always returns, so the delays and failures set in `config` have no effect
    // once ServeSessions was called.
    if (sessions) {
        if (ParseRequest(request).Path() != "/xml-rpc") {
            Log("POST " + ParseRequest(request).Path() + " -> 404");
            return Once(Serialize({404, {{"Connection", "close"}}, ""}));
        }
        XmlRpcSessions::Reply reply = sessions->Answer(
            end == std::string::npos ? std::string_view() : std::string_view(request).substr(end),
            config.subtitles, "127.0.0.1");
        Log(reply.summary);
        return Once(HttpResponse(200, "OK", Gzip(reply.document)));
    }

    // Looked up by method name and applied to whichever answer follows, failures included.
    std::chrono::milliseconds delay = 0ms;
    if (auto it = config.delay.find(method); it != config.delay.end())
        delay = it->second;
    if (auto it = config.fail.find(method); it != config.fail.end()) {
        // After the delay the connection closes without a byte being sent.
        if (it->second == FailMode::Close)
            return Once("", delay);
        if (it->second == FailMode::Http500)
            return Once(HttpResponse(500, "Internal Server Error",
                                     Gzip(MakeFaultAnswer(500, "Internal server error"))),
                        delay);
    }
    if (method == "LogIn")
        return Once(HttpResponse(200, "OK", Gzip(MakeLogInAnswer(config))), delay);
    if (method == "NoOperation") {
        // The sum goes into a copy, because adding to `config` itself would count the same
        // downloads again on each call. With a configured "3" and 2 files served, every call
        // answers "5". A count that is not a number is read as 0, and without downloadLimits
        // nothing is added.
        FakeConfig counted = config;
        // Files fetched through the served links count as downloads.
        if (counted.downloadLimits && xmlRpcDownloads > 0) {
            std::string& count = counted.downloadLimits->client_24h_download_count;
            count = std::to_string(std::strtoull(count.c_str(), nullptr, 10) + xmlRpcDownloads);
        }
        return Once(HttpResponse(200, "OK", Gzip(MakeNoOperationAnswer(counted))), delay);
    }
    if (method == "LogOut")
        return Once(HttpResponse(200, "OK", Gzip(MakeLogOutAnswer())), delay);
    if (method == "SearchSubtitles")
        return Once(SearchBody(), delay);
    // The HTTP status stays 200, since XML-RPC reports a fault inside the document.
    return Once(HttpResponse(200, "OK", Gzip(MakeFaultAnswer(-32601, "Unknown method"))), delay);
}

LocalService::LocalService() : LocalService(ServiceOptions{}) {}

// Binds and listens on the calling thread, so when the constructor returns the port is known and
// clients can connect. A bad certificate or a port in use throws from here, before any thread
// exists.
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
    // Read back from the socket because options.port may be 0. Kept as a number so that Port()
    // still works after the acceptor is gone.
    s.port = s.acceptor->local_endpoint().port();
    asio::co_spawn(*s.io, s.AcceptLoop(), asio::detached);
    asio::co_spawn(*s.io, s.LifetimeCap(), asio::detached);
    // Started last, when all that the coroutines read is set up. The reference to `s` stays valid
    // because the destructor joins this thread before Impl is freed.
    s.thread = std::thread([&s] {
        try {
            s.io->run();
        } catch (...) {
            // A failing handler ends the service; the test then sees closed connections.
        }
        // Reached when the lifetime runs out as well as when the destructor stops `io`. The lock
        // keeps the destructor from calling stop() on a context that is being destroyed.
        std::lock_guard lock(s.ioMutex);
        s.acceptor.reset();
        s.io.reset(); // closes every connection still open
    });
}

LocalService::~LocalService() {
    {
        // Released before the join below: the serving thread needs this lock to finish its
        // teardown, and holding it here would deadlock.
        std::lock_guard lock(impl_->ioMutex);
        // Null when the lifetime cap has already ended the service; then only the join remains.
        if (impl_->io)
            impl_->io->stop();
    }
    impl_->thread.join();
}

// Needs no lock, as the port is written only in the constructor, before the serving thread starts.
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

// Each request takes one entry, whichever connection it arrives on, so with parallel clients the
// order of arrival decides who gets which answer.
void LocalService::Script(ScriptedAnswer answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts.push_back(std::move(answer));
}

void LocalService::Script(std::string bytes) {
    Script(Once(std::move(bytes)));
}

// Points the links of subtitles that carry their bytes at this service, and
// prepares the files. Called with `mutex` held.
FakeConfig LocalService::Impl::Served(FakeConfig config) {
    // The file table is rebuilt as a whole, so links from an earlier configuration answer 404
    // unless the new one has the same path.
    files.clear();
    const std::string base = Scheme() + "://127.0.0.1:" + std::to_string(port);
    // A subtitle's zip holds all its files (its CDs), as the service's does.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> zips;
    for (std::size_t i = 0; i < config.subtitles.size(); ++i) {
        Subtitle& s = config.subtitles[i];
        if (!s.FileBytes)
            continue;
        std::string idFile, idSub, fileName;
        // The ids are taken from the members this entry has at index `i`. A repeated name keeps
        // its last value, and a missing one stays empty.
        for (const auto& [name, value] : SubtitleMembers(s, i)) {
            if (name == "IDSubtitleFile")
                idFile = value;
            else if (name == "IDSubtitle")
                idSub = value;
            else if (name == "SubFileName")
                fileName = value;
        }
        // With file id "42" and subtitle id "7" the paths are "/download/filead/42.gz" and
        // "/download/sub/7".
        const std::string gz = "/download/filead/" + idFile + ".gz";
        const std::string zip = "/download/sub/" + idSub;
        files[gz] = {"application/x-gzip", Gzip(*s.FileBytes)};
        // Entries with the same IDSubtitle gather under one path: two CDs of subtitle "7" end up
        // as two files in a single zip.
        zips[zip].emplace_back(fileName, *s.FileBytes);
        // First, so the test's own Others still win.
        s.Others.insert(s.Others.begin(),
                        {{"SubDownloadLink", base + gz}, {"ZipDownloadLink", base + zip}});
    }
    // The zips can only be made after the loop above, when every file of each subtitle has been
    // collected.
    for (auto& [path, entries] : zips) {
        entries.emplace_back("readme.txt", "Downloaded from the local test service.\r\n");
        files[path] = {"application/zip", MakeZip(entries)};
    }
    return config;
}

// Raising the version makes the next search rebuild its cached answer. Recorded requests and the
// download count carry over from before.
void LocalService::Configure(FakeConfig config) {
    std::lock_guard lock(impl_->mutex);
    impl_->config = impl_->Served(std::move(config));
    ++impl_->configVersion;
}

// A second call replaces the sessions and accounts of the first.
void LocalService::ServeSessions(DemoAccounts accounts) {
    std::lock_guard lock(impl_->mutex);
    impl_->sessions.emplace(std::move(accounts));
    // Called with `mutex` held, as the sessions are.
    impl_->sessions->CountAlso(
        [impl = impl_.get()](const std::string& user) { return impl->rest.DownloadsCount(user); });
}

// Returns the configuration as served, with the download links that Served added to Others, not
// exactly what Configure was given.
FakeConfig LocalService::Config() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->config;
}

// Like the other getters, returns a copy made under the lock, so the test can examine it while the
// service keeps recording. Stays empty when options.record is false.
std::vector<std::string> LocalService::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::vector<RecordedCall> LocalService::Calls() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->calls;
}

// Counted at accept, so connections that never send a request or fail the TLS handshake are
// included.
std::size_t LocalService::Connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

std::vector<RecordedRequest> LocalService::HttpRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->httpRequests;
}

// Chosen by path alone, so a request to a REST path that a queued script answered is listed too.
std::vector<RecordedRequest> LocalService::RestRequests() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> rest;
    for (const auto& r : impl_->httpRequests)
        if (RestFake::Owns(r.Path()))
            rest.push_back(r);
    return rest;
}

std::size_t LocalService::XmlRpcDownloads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->xmlRpcDownloads;
}

std::string LocalService::RestEndpoint() const {
    return RestEndpoint("127.0.0.1");
}

std::string LocalService::RestEndpoint(std::string_view host) const {
    return impl_->Scheme() + "://" + std::string(host) + ":" + std::to_string(impl_->port) +
           std::string(kRestBasePath);
}

void LocalService::ConfigureRest(RestConfig config) {
    std::lock_guard lock(impl_->mutex);
    impl_->rest = RestFake(std::move(config));
}

RestConfig LocalService::RestConfiguration() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rest.Config();
}

void LocalService::AddRestFault(const std::string& route, RestFault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->rest.AddFault(route, std::move(fault));
}

void LocalService::ExpireRestTokens() {
    std::lock_guard lock(impl_->mutex);
    impl_->rest.ExpireTokens();
}

int LocalService::RestDownloadsCount(std::string_view username) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rest.DownloadsCount(username);
}

int LocalService::RestLinkFetches() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rest.LinkFetches();
}

int LocalService::RestTooManyRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->rest.TooManyRequests();
}

namespace {

// Port 0 lets bind pick a free port.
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
    // A connect still in progress makes the socket writable once it completes; when poll runs out
    // of time it returns 0, which counts as not connected.
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, ms) == 1 && (p.revents & POLLOUT);
}

} // namespace

// Listens with the smallest backlog and never accepts, then connects to itself until a connect
// stays pending for 200 ms. From then on the queue is full, and a test's own connect hangs in the
// same way.
HangingListener::HangingListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    // The chain stops at the first call that fails. On success getsockname has overwritten `a`
    // with the port the system picked.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("HangingListener: cannot listen");
    port_ = ntohs(a.sin_port);
    // Never accept: fill the queue until a connect stops completing.
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Kept open even when its connect does not complete, because closing the fillers would
        // free places in the queue.
        fillers_.push_back(fd);
        if (!ConnectsWithin(fd, port_, 200))
            return;
    }
    // After 64 connects that all completed, the listener cannot provide a hanging connect, so
    // construction fails.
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

// Binds without listening to learn a free port, then releases it. Nothing reserves the port after
// the return, so use it promptly.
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
