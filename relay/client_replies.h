// The replies a proxy-mode port gives its client in the client's own
// protocol: the tunnel is up, the upstream failed, the server said no of
// the target, or the port turns the request down.
//
// Across protocols a target error is told as follows.
// - A Socks server's code to an HTTP client: 403 Forbidden for 02 (not
//   allowed by its rules), 504 Gateway Timeout for 06 (TTL expired), 502
//   Bad Gateway for any other, each with a line saying what the code means.
// - An Http server's status to a SOCKS 5 client: 02 for 401 and 403, 04
//   (host unreachable) for 404, 500 (tinyproxy's "Unable to connect"), 502
//   and 503, 06 (TTL expired) for 504, 01 (general failure) for any other.
// - Any target error to a SOCKS 4 client: 5B, the one refusal SOCKS 4 has.
#pragma once

#include <string>

#include "client_request.h"
#include "handshake_types.h"
#include "../shared/socks_codes.h"

// HTTP status lines (code and reason) a port sends of its own.
const char* const HttpBadRequest = "400 Bad Request";
const char* const HttpForbidden = "403 Forbidden";
const char* const HttpProxyLoginRequired = "407 Proxy Authentication Required";
const char* const HttpHeadTooLarge = "431 Request Header Fields Too Large";
const char* const HttpBadGateway = "502 Bad Gateway";
const char* const HttpGatewayTimeout = "504 Gateway Timeout";

// A reply with a one-line plain-text body, after which the connection
// ends: "HTTP/1.<minor> <status>", Content-Type, Content-Length,
// Connection: close, and extraLine (a header line without its line end)
// when it is not empty.
std::string HttpTextReply(int minor, const char* status, const char* text, const std::string& extraLine);

// 05 <code> 00 01 and a zero address and port.
std::string Socks5Reply(unsigned char code);
// 00 <code> and a zero port and address.
std::string Socks4Reply(unsigned char code);

// The tunnel is up: "HTTP/1.x 200 Connection established" and an empty
// line, in the client's version; SOCKS 5 00; SOCKS 4 5A. Empty for a plain
// request, whose answer is the server's.
std::string TunnelReadyReply(const ClientRequest& request);

// No upstream could be had: HTTP 502 Bad Gateway with the reason's line;
// SOCKS 5 04 when the server did not answer or its name was not found, 05
// when it refused the connection, 01 for any other reason; SOCKS 4 5B.
std::string ServerFailureReply(const ClientRequest& request, ServerFailure reason);

// The server's word on the target, in the client's protocol (see above);
// an Http server's reply to an HTTP client goes on as it came.
std::string TargetErrorReply(const ClientRequest& request, const TargetError& error);
