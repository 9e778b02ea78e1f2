#pragma once

#include "api/Endpoint.h"
#include "api/HttpExchange.h"

#include <memory>

namespace quenmark {

class AntiFreeze;

// Opens the one connection of a call: resolves the host (blocking), connects
// to its first address while waiting in slices and dispatching, and for
// https completes a TLS handshake that checks the chain against the system
// store (SSL_CERT_FILE honoured) and the host name. Connect and handshake
// each fail after the anti-freeze's ConnectTimeOut. nullptr on any failure.
std::unique_ptr<ByteStream> OpenConnection(const Endpoint& endpoint, AntiFreeze& antiFreeze);

} // namespace quenmark
