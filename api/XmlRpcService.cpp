/*
 * Implements the subtitle service over XML-RPC. Each call but Download builds a request document
 * and sends it through Post to the one endpoint fixed at construction, and the answer goes back to
 * the caller unread. Download follows the row's own links instead, under the same exchange
 * options.
 */
#include "api/XmlRpcService.h"

#include "api/Endpoint.h"
#include "api/OpensubtitlesAPI.h"
#include "api/XmlRpcDownload.h"
#include "platform/Version.h"

namespace quenmark {

XmlRpcService::XmlRpcService(std::string endpointUrl)
    : XmlRpcService(XmlRpcServiceOptions{std::move(endpointUrl), {}}) {}

// The default endpoint is looked up here, once; a later change of the environment does not reach
// an existing object.
XmlRpcService::XmlRpcService(XmlRpcServiceOptions options)
    : endpointUrl_(options.endpoint.empty() ? ServiceEndpoint() : std::move(options.endpoint)),
      exchange_(options.exchange) {}

std::string XmlRpcService::ClientId() {
    return std::string("Torvanic - Quenmark v") + kProductVersion;
}

CallResult XmlRpcService::Post(const std::string& request) const {
    return PostXmlRpc(endpointUrl_, request, exchange_);
}

// Only returns the answer: no session token is taken from it here, though the calls that follow
// send SessionToken().
CallResult XmlRpcService::LogIn(const std::string& username, const std::string& password) {
    return Post(LogInRequest(username, password, kLogInLanguage, ClientId()));
}

CallResult XmlRpcService::LogOut() {
    return Post(LogOutRequest(SessionToken()));
}

CallResult XmlRpcService::NoOperation() {
    return Post(NoOperationRequest(SessionToken()));
}

CallResult XmlRpcService::DownloadInfo() {
    // The keep-alive's answer carries the download limits.
    return Post(NoOperationRequest(SessionToken()));
}

CallResult XmlRpcService::SearchByHash(const std::string& languages, const std::string& movieHash,
                                       std::int64_t movieByteSize) {
    return Post(SearchByHashRequest(SessionToken(), languages, movieHash, movieByteSize));
}

CallResult XmlRpcService::SearchByImdbId(const std::string& languages, std::int32_t imdbId) {
    return Post(SearchByImdbIdRequest(SessionToken(), languages, imdbId));
}

CallResult XmlRpcService::SearchByTitle(const std::string& languages, const TitleQuery& title) {
    return Post(SearchByQueryRequest(SessionToken(), languages, title.query, title.season,
                                     title.episode, ""));
}

// The host name serves only to label failures that carry none.
DownloadResult XmlRpcService::Download(const DownloadRequest& row) {
    // The links carry their own authorisation; no call goes to the endpoint.
    return DownloadXmlRpcSubtitle(row, HostName(), exchange_);
}

// An address that does not parse is returned whole, so a failure can still show what was
// configured.
std::string XmlRpcService::HostName() const {
    const auto endpoint = ParseEndpoint(endpointUrl_);
    return endpoint ? endpoint->HostHeader() : endpointUrl_;
}

} // namespace quenmark
