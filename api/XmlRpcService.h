#pragma once

#include "api/HttpExchange.h"
#include "service/SubtitleService.h"

#include <string>

namespace quenmark {

struct XmlRpcServiceOptions {
    // "" means ServiceEndpoint(): QUENMARK_ENDPOINT or the built-in address.
    std::string endpoint;
    // Every call's time-outs and caps, downloads' too.
    ExchangeOptions exchange;
};

// The service's XML-RPC interface: the request documents of OpensubtitlesAPI,
// posted to one endpoint address, each call on a connection of its own.
class XmlRpcService final : public SubtitleService {
public:
    // `endpointUrl` "" means ServiceEndpoint(): QUENMARK_ENDPOINT or the built-in address.
    explicit XmlRpcService(std::string endpointUrl = {});
    explicit XmlRpcService(XmlRpcServiceOptions options);

    CallResult LogIn(const std::string& username, const std::string& password) override;
    CallResult LogOut() override;
    CallResult NoOperation() override;
    CallResult DownloadInfo() override;
    CallResult SearchByHash(const std::string& languages, const std::string& movieHash,
                            std::int64_t movieByteSize) override;
    CallResult SearchByImdbId(const std::string& languages, std::int32_t imdbId) override;
    CallResult SearchByTitle(const std::string& languages, const TitleQuery& title) override;
    DownloadResult Download(const DownloadRequest& row) override;
    std::string HostName() const override;

    // Sent with every log-in.
    static constexpr const char* kLogInLanguage = "en";
    static std::string ClientId();

private:
    CallResult Post(const std::string& request) const;

    std::string endpointUrl_;
    ExchangeOptions exchange_;
};

} // namespace quenmark
