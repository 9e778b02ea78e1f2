#pragma once

#include "api/Endpoint.h"
#include "api/HttpExchange.h"
#include "service/CallFailure.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quenmark {

class AntiFreeze;

// Opens the one connection of a call: resolves the host and connects to its
// addresses, one after the other until one takes the connection, while
// waiting in slices and dispatching; for https it then completes a TLS
// handshake that checks the chain against the system store (SSL_CERT_FILE
// honoured) and the host name. Resolving and connecting together, and the
// handshake, each fail after the connect time-out. TCP
// keep-alive is on, so the system notices a peer that vanished. On failure,
// the reason (its host left empty).
std::variant<std::unique_ptr<ByteStream>, CallFailure>
OpenConnection(const Endpoint& endpoint, AntiFreeze& antiFreeze,
               const XmlRpcTimeOuts& timeOuts = {});

// Tests: `host` resolves to `addresses` (in order) instead of what the
// system says, e.g. a name whose first address refuses; none undoes it.
void SetTestAddresses(const std::string& host, const std::vector<std::string>& addresses);

// One whole exchange on a connection of its own: opens it, sends `head` and
// `body`, reads the answer. The body, or the reason with the endpoint's host.
// Raises nothing.
CallResult ExchangeWith(const Endpoint& endpoint, std::string_view head, std::string_view body,
                        const ExchangeOptions& options = {});

} // namespace quenmark
