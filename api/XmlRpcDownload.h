#pragma once

#include "api/HttpExchange.h"
#include "service/DownloadTypes.h"

namespace quenmark {

// An XML-RPC row's subtitle: the gzip file of SubDownloadLink, else the zip
// archive of ZipDownloadLink, converted from SubEncoding into UTF-8. `host`
// names the service for failures that have none of their own.
DownloadResult DownloadXmlRpcSubtitle(const DownloadRequest& row, const std::string& host,
                                      const ExchangeOptions& options = {});

} // namespace quenmark
