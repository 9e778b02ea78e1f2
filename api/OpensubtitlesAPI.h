#pragma once

#include "api/HttpExchange.h"
#include "service/CallFailure.h"

#include <cstdint>
#include <string>

namespace quenmark {

// The six service calls. Each fills its request document, posts it and puts
// the decompressed answer (or the empty string on any failure) into
// `response`. None of them throws.
void ApiLogIn(const std::string& username, const std::string& password, const std::string& language,
              const std::string& clientId, std::string& response);
void ApiLogOut(const std::string& token, std::string& response);
void ApiNoOperation(const std::string& token, std::string& response);
void ApiSearchByHash(const std::string& token, const std::string& languages,
                     const std::string& movieHash, std::int64_t movieByteSize,
                     std::string& response);
void ApiSearchByImdbId(const std::string& token, const std::string& languages, std::int32_t imdbId,
                       std::string& response);
void ApiSearchByQuery(const std::string& token, const std::string& languages,
                      const std::string& query, const std::string& season,
                      const std::string& episode, const std::string& tag, std::string& response);

// The request documents alone, byte for byte as they go out.
std::string LogInRequest(const std::string& username, const std::string& password,
                         const std::string& language, const std::string& clientId);
std::string LogOutRequest(const std::string& token);
std::string NoOperationRequest(const std::string& token);
std::string SearchByHashRequest(const std::string& token, const std::string& languages,
                                const std::string& movieHash, std::int64_t movieByteSize);
std::string SearchByImdbIdRequest(const std::string& token, const std::string& languages,
                                  std::int32_t imdbId);
std::string SearchByQueryRequest(const std::string& token, const std::string& languages,
                                 const std::string& query, const std::string& season,
                                 const std::string& episode, const std::string& tag);

// Escapes "&", then "<", then ">"; nothing else.
std::string XmlEscape(const std::string& text);

// Posts one request document to the endpoint and returns the decompressed
// answer, or the empty string on any failure of any kind. Never throws.
void PostXmlRpcRequest(const std::string& request, std::string& response);

// The same to the given endpoint address, with the reason when it fails.
CallResult PostXmlRpc(const std::string& endpointUrl, const std::string& request,
                      const ExchangeOptions& options = {});

// The endpoint every call is posted to: QUENMARK_ENDPOINT when set, else the
// built-in setting.
std::string ServiceEndpoint();

} // namespace quenmark
