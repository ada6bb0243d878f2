// The texts a proxy-mode port answers its clients with: the one-line
// bodies of its HTTP error replies and the realm of its login.
#pragma once

#include "handshake_types.h"

// Indexed by ServerFailure.
const char* const ServerFailureTexts[ServerFailureCount] = {
    "the server refused the login",
    "the server asks for a login",
    "the server did not answer",
    "the server refused the connection",
    "the server's name could not be found",
    "the server closed the connection during the handshake",
    "the server's answer was not understood",
    "no server is set for this port",
};

// What a SOCKS 5 server said of the target (its reply code), as an HTTP
// client is told; indexed by the code, 1 to 8.
const char* const SocksTargetTexts[] = {
    "the server refused the request",
    "the server reports a general failure",
    "the server's rules do not allow this connection",
    "the server reports the network unreachable",
    "the server reports the target host unreachable",
    "the target refused the connection",
    "the server reports that the time to live expired",
    "the server does not support the request",
    "the server does not support the target's address type",
};
const int SocksTargetTextCount = sizeof SocksTargetTexts / sizeof SocksTargetTexts[0];

// Clients the port turns away before any login.
const char* const StrangerRefusedText = "this port serves other computers only with its login";
const char* const BarredText = "too many wrong logins from this address; try again in a minute";
const char* const LoginRequiredText = "this port asks for its login";
const char* const BadRequestText = "the request was not understood";
const char* const OriginFormText = "this port is a proxy: ask for http://host/path";
const char* const HeadTooLargeText = "the request's head is too large";

const char* const PortLoginRealm = "Tessaron";
