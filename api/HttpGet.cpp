/*
 * Downloads one address by parsing it into an endpoint, sending a hand-built GET with an empty
 * body through ExchangeWith, and recasting a 404 or 410 failure as LinkGone.
 */
#include "api/HttpGet.h"

#include "api/Connection.h"
#include "api/Endpoint.h"

namespace quenmark {

namespace {

std::string GetHead(const Endpoint& endpoint) {
    // No Accept-Encoding: the file is wanted as stored (a .gz stays gzip).
    return "GET " + endpoint.path + " HTTP/1.0\r\n" + "Host: " + endpoint.HostHeader() + "\r\n" +
           "Accept: */*\r\n" + "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + "\r\n";
}

// Matches by prefix, so "404 Not Found" and a bare "404" both count.
bool Gone(const CallFailure& failure) {
    return failure.kind == FailureKind::HttpStatus &&
           (failure.detail.rfind("404", 0) == 0 || failure.detail.rfind("410", 0) == 0);
}

} // namespace

CallResult HttpGet(const std::string& url, const ExchangeOptions& options) {
    const auto endpoint = ParseEndpoint(url);
    if (!endpoint)
        return CallFailure{FailureKind::BadEndpoint, {}, "a download link"};
    CallResult body = ExchangeWith(*endpoint, GetHead(*endpoint), {}, options);
    if (!body.Ok() && Gone(body.Failure())) {
        // Works on a copy in which only the kind changes, so the host and detail still reach the
        // caller.
        CallFailure gone = body.Failure();
        gone.kind = FailureKind::LinkGone;
        return gone;
    }
    return body;
}

} // namespace quenmark
