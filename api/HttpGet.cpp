#include "api/HttpGet.h"

#include "api/Connection.h"
#include "api/Endpoint.h"
#include "service/AntiFreeze.h"

#include <new>

namespace quenmark {

namespace {

std::string GetHead(const Endpoint& endpoint) {
    // No Accept-Encoding: the file is wanted as stored (a .gz stays gzip).
    return "GET " + endpoint.path + " HTTP/1.0\r\n" + "Host: " + endpoint.HostHeader() + "\r\n" +
           "Accept: */*\r\n" + "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" + "\r\n";
}

bool Gone(const CallFailure& failure) {
    return failure.kind == FailureKind::HttpStatus &&
           (failure.detail.rfind("404", 0) == 0 || failure.detail.rfind("410", 0) == 0);
}

} // namespace

CallResult HttpGet(const std::string& url) {
    const auto endpoint = ParseEndpoint(url);
    if (!endpoint)
        return CallFailure{FailureKind::BadEndpoint, {}, "a download link"};
    const auto withHost = [&](CallFailure failure) {
        failure.host = endpoint->HostHeader();
        if (Gone(failure))
            failure.kind = FailureKind::LinkGone;
        return failure;
    };
    try {
        AntiFreeze& antiFreeze = AntiFreeze::Instance();
        auto opened = OpenConnection(*endpoint, antiFreeze);
        if (auto* failure = std::get_if<CallFailure>(&opened))
            return withHost(std::move(*failure));
        auto& connection = std::get<std::unique_ptr<ByteStream>>(opened);
        CallResult body = ExchangeOver(*connection, GetHead(*endpoint), {}, antiFreeze);
        if (!body.Ok())
            return withHost(body.Failure());
        return body;
    } catch (const std::bad_alloc&) {
        return withHost({FailureKind::TooLarge, {}, {}});
    } catch (const std::exception& e) {
        return withHost({FailureKind::BadAnswer, {}, e.what()});
    }
}

} // namespace quenmark
