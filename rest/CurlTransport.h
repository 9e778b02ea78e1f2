#pragma once

// The REST service's HTTP transport: libcurl's multi interface, one object
// per session, used from one thread. Sequential requests reuse one easy handle, and the multi
// handle keeps the connection alive between them (HTTP/1.1 keep-alive, or
// HTTP/2 where the server offers it over TLS). TLS is verified against the
// system store (SSL_CERT_FILE and SSL_CERT_DIR honoured), gzip is the only
// encoding offered and is decoded here, redirects are returned to the caller,
// proxies come from the environment as libcurl reads them (https_proxy,
// no_proxy...).
//
// While a request waits, the idle hook runs every wait slice so the window's
// event loop keeps going. The hook may make a nested request on the same
// object: it gets an easy handle of its own on the same multi handle (and the
// same connection cache), and the outer request keeps progressing while the
// nested one runs. At most kMaxNestedRequests are in flight; one more is
// refused as Busy without touching the others.

#include "rest/RestLimits.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenmark {

constexpr std::size_t kMaxNestedRequests = 4;

// libcurl's process-wide set-up, once; every transport calls it, a program
// may call it early. Never undone: libcurl's global clean-up is unsafe while
// any handle may still exist.
void InitialiseCurl();

struct CurlRequest {
    std::string method = "GET"; // GET, POST, DELETE, ...
    std::string url;            // http or https only
    // "Name: value" lines, sent as given (give Content-Type with a body); a
    // line holding CR, LF or NUL fails the request before anything is sent.
    std::vector<std::string> headers;
    // Sent with Content-Length when set (an empty body too).
    std::optional<std::string> body;
    // Sent at most once. libcurl sends a request again on a new connection
    // when a kept-alive one broke before any answer came, which for a
    // request that spends something (a download) may spend it twice; this
    // one fails instead.
    bool atMostOnce = false;
};

struct CurlResponse {
    int status = 0;
    std::string reason; // the status line's text as sent; HTTP/2 sends none
    std::vector<std::pair<std::string, std::string>> headers; // of the final response
    std::string body;                                         // decoded

    // The first header named `name`, compared without case; nullptr if none.
    const std::string* Header(std::string_view name) const;
    // "301 Moved Permanently": the reason sent, else the standard one.
    std::string StatusLine() const;
};

enum class CurlFailure {
    None,
    NameResolution, // the host (or the proxy) has no address
    ConnectRefused,
    ConnectFailed, // unreachable network and the like
    ConnectTimeOut,
    Tls, // handshake or certificate verification failed
    TooLarge,
    ReadTimeOut, // the connection stayed silent too long
    TooSlow,     // past the whole request's deadline, or below the low-speed limit
    Cancelled,   // the idle hook gave up
    Busy,        // too many nested requests
    BadEncoding, // a compressed body that does not decode
    NotHttp,     // no HTTP status line came (an HTTP/0.9 answer)
    Other,
};

struct CurlResult {
    std::optional<CurlResponse> response; // any HTTP status, 3xx and 5xx included
    CurlFailure failure = CurlFailure::None;
    std::string detail; // libcurl's own words for the failure

    explicit operator bool() const { return response.has_value(); }
};

struct CurlOptions {
    std::string userAgent; // "Quenmark v1.2.3"; never libcurl's default
    std::chrono::milliseconds connectTimeOut = kRestConnectTimeOut;
    std::chrono::milliseconds silenceTimeOut = kRestSilenceTimeOut;
    std::chrono::milliseconds totalTimeOut = kRestTotalTimeOut;
    long lowSpeedBytes = kRestLowSpeedBytes; // a second, over lowSpeedTime
    std::chrono::seconds lowSpeedTime = kRestLowSpeedTime;
    std::chrono::milliseconds waitSlice = kRestWaitSlice;
    // Runs about every waitSlice while a request waits; false ends the
    // request as Cancelled. Empty: nothing runs.
    std::function<bool()> idle;
};

class CurlTransport {
public:
    explicit CurlTransport(CurlOptions options);
    ~CurlTransport();
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    // Sends one request and waits for its whole answer.
    CurlResult Perform(const CurlRequest& request);

    void SetIdleHook(std::function<bool()> idle);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quenmark
