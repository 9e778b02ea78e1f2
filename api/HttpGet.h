#pragma once

#include "api/HttpExchange.h"
#include "service/CallFailure.h"

#include <string>

namespace quenmark {

// Fetches an http or https address with the same HTTP/1.0 transport as the
// calls (one connection, the anti-freeze's waits, the options' caps and time-outs): the body,
// or why there is none (its host set). Another scheme is BadEndpoint; 404
// and 410 are LinkGone.
CallResult HttpGet(const std::string& url, const ExchangeOptions& options = {});

} // namespace quenmark
