#pragma once

#include "api/Endpoint.h"
#include "api/HttpExchange.h"
#include "service/CallFailure.h"

#include <memory>
#include <variant>

namespace quenmark {

class AntiFreeze;

// Opens the one connection of a call: resolves the host (blocking), connects
// to its first address while waiting in slices and dispatching, and for
// https completes a TLS handshake that checks the chain against the system
// store (SSL_CERT_FILE honoured) and the host name. Connect and handshake
// each fail after the anti-freeze's ConnectTimeOut. TCP keep-alive is on, so
// the system notices a peer that vanished. On failure, the reason (its host
// left empty).
std::variant<std::unique_ptr<ByteStream>, CallFailure> OpenConnection(const Endpoint& endpoint,
                                                                      AntiFreeze& antiFreeze);

// One whole exchange on a connection of its own: opens it, sends `head` and
// `body`, reads the answer. The body, or the reason with the endpoint's host.
// Raises nothing.
CallResult ExchangeWith(const Endpoint& endpoint, std::string_view head, std::string_view body);

} // namespace quenmark
