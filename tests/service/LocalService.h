#pragma once

// A local stand-in for the subtitle service, for tests and benchmarks.
//
// It listens on 127.0.0.1 (never anything else) on a port the system picks,
// serves from its own thread, stops in its destructor, and closes by itself
// when its lifetime cap runs out. Each request gets, in this order:
//  - when scripted answers are queued, the next one (the scripted face:
//    exact bytes, optionally dribbled or held open), then the connection
//    closes;
//  - under /api/v1/ and for its download links, the REST face (RestFake.h),
//    which keeps HTTP/1.1 connections open for further requests;
//  - a GET of a file the XML-RPC face serves (Subtitle::FileBytes), or of
//    a subtitle's page when it keeps sessions (ServeSessions);
//  - otherwise the XML-RPC face answers LogIn, NoOperation, LogOut and
//    SearchSubtitles with gzip-compressed methodResponse documents, and
//    closes the connection.
// Every request's exact bytes are recorded, every request also parsed
// (HttpRequests), and each XML-RPC call as a RecordedCall.

#include "tests/service/HttpMessage.h"
#include "tests/service/RestFake.h"
#include "tests/service/TestCertificates.h"
#include "tests/service/XmlRpcDemo.h"
#include "tests/service/XmlRpcFake.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark::test {

// Waits `delay`, then writes `bytes`.
struct Piece {
    std::string bytes;
    std::chrono::milliseconds delay{0};
};

// The scripted answer to one connection, given after its request was read.
struct ScriptedAnswer {
    std::vector<Piece> pieces;
    // Keeps the connection open this long after the last piece, then closes.
    std::chrono::milliseconds holdOpen{0};
    // False: answer as soon as the connection is accepted, reading nothing
    // (the request is recorded as "").
    bool waitForRequest = true;
};

struct ServiceOptions {
    // 0: the system picks a free port.
    unsigned short port = 0;
    // Serve TLS with this certificate (see TestCa) instead of plain HTTP.
    std::optional<TlsIdentity> tls;
    // After this the service closes by itself, whatever is pending.
    std::chrono::milliseconds lifetime = std::chrono::minutes(10);
    // Called with one line for each request answered (from the serving thread).
    std::function<void(const std::string&)> log;
    // Keep every request for inspection; a long-running demo does not.
    bool record = true;
};

class LocalService {
public:
    LocalService();
    explicit LocalService(ServiceOptions options);
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    unsigned short Port() const;
    // "http://127.0.0.1:PORT/xml-rpc" ("https://..." with TLS).
    std::string Endpoint() const;
    // The same with another host name, e.g. "localhost" (which must resolve
    // to 127.0.0.1).
    std::string Endpoint(std::string_view host) const;

    // Queues the answer to a future connection, in order.
    void Script(ScriptedAnswer answer);
    // One piece: exact bytes, then close.
    void Script(std::string bytes);

    // Replaces what the XML-RPC face answers.
    void Configure(FakeConfig config);
    // From now on the XML-RPC face keeps sessions of its own over the
    // configured subtitles, as the demo serves people (XmlRpcDemo.h).
    void ServeSessions(DemoAccounts accounts);
    FakeConfig Config() const;

    // Every request's exact bytes, in order of arrival. Thread-safe.
    std::vector<std::string> Requests() const;
    // Every request, parsed, whichever face answered it.
    std::vector<RecordedRequest> HttpRequests() const;
    // Those the REST face answered (its API and its download links).
    std::vector<RecordedRequest> RestRequests() const;
    // Every request the XML-RPC face answered (scripted ones are not parsed).
    std::vector<RecordedCall> Calls() const;
    // Connections accepted so far.
    std::size_t Connections() const;

    // Files the XML-RPC face served (each GET of a link counts once); the
    // NoOperation answer adds them to client_24h_download_count.
    std::size_t XmlRpcDownloads() const;

    // "http://127.0.0.1:PORT/api/v1" ("https://..." with TLS), or with
    // another host name that resolves to 127.0.0.1, e.g. "localhost".
    std::string RestEndpoint() const;
    std::string RestEndpoint(std::string_view host) const;
    // Replaces the REST face's configuration and forgets its state (tokens,
    // links, counts, pending faults).
    void ConfigureRest(RestConfig config);
    // The REST face's configuration as it stands now: users' downloads
    // counted, faults not yet spent.
    RestConfig RestConfiguration() const;
    void AddRestFault(const std::string& route, RestFault fault);
    // Every token handed out so far answers 401 from now on.
    void ExpireRestTokens();
    // Downloads spent through POST /download by that user ("": anonymous).
    int RestDownloadsCount(std::string_view username) const;
    // GETs of REST download links answered with the file.
    int RestLinkFetches() const;
    // 429s the REST face sent for its limits (scripted faults not counted).
    int RestTooManyRequests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A loopback listener whose accept queue is full, so a new connect to it
// neither completes nor fails: for connect time-outs. Owns its sockets.
class HangingListener {
public:
    HangingListener();
    ~HangingListener();
    HangingListener(const HangingListener&) = delete;
    HangingListener& operator=(const HangingListener&) = delete;

    unsigned short Port() const { return port_; }
    std::string Endpoint() const;

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    unsigned short port_ = 0;
};

// A loopback port on which nothing listens (connects are refused).
unsigned short UnusedLoopbackPort();

} // namespace quenmark::test
