// A client's HTTP request head as a proxy-mode port reads it: CONNECT
// host:port (a tunnel), or any method with an absolute-form http:// target
// (a plain request, whose hop-by-hop headers do not go on).
#pragma once

#include <string>

#include "client_request.h"

enum HttpRequestVerdict {
    HttpRequestRead,
    HttpRequestMalformed,  // answered with 400
    HttpRequestOriginForm  // "GET /path": a request for a web server, not a proxy; 400 too
};

struct ProxyAuthorization {
    int given = 0;
    std::string value;  // the Proxy-Authorization header's value
};

// Reads a whole head (its empty line included or not). A plain request's
// header lines are kept but for Host (formed again from the target),
// Proxy-Authorization, Proxy-Connection, Keep-Alive, Connection and the
// headers Connection names; Content-Length and Transfer-Encoding always
// stay, as they frame the body the upstream server reads. A request with
// both, with more than one Content-Length, a length that is not all digits,
// or a transfer coding other than chunked last, is malformed.
HttpRequestVerdict ReadHttpRequest(const std::string& head, ClientRequest* request,
                                   ProxyAuthorization* authorization);

// Whether a Proxy-Authorization value is "Basic" and the Base64 of exactly
// "user:password" (padded, as RFC 7617 clients send it).
int IsRightBasicLogin(const std::string& value, const std::string& userName, const std::string& password);
