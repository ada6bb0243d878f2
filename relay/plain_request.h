// The head of a client's plain HTTP request as it goes to the upstream
// server. A kept-alive client connection may carry requests to several
// hosts; the relay carries one request per connection and ends it after
// the response, so that no later request ever reaches an earlier host.
#pragma once

#include <string>

#include "client_request.h"
#include "handshake_types.h"

// The request line in absolute form ("GET http://host[:port]/path
// HTTP/1.x") for an Http server, in origin form ("GET /path HTTP/1.x") for a
// Socks server (whose tunnel to host:port is up by then); then "Host:
// host[:port]", the client's kept header lines, "Connection: close", for an
// Http server with a login its Proxy-Authorization, and the empty line.
// Lines end in CR LF.
std::string UpstreamRequestHead(const ClientRequest& request, UpstreamType type, const LoginTexts& serverLogin);
