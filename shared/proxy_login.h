// How a client of a proxy server gives it a login: the HTTP header and the
// SOCKS 5 user name/password request (RFC 1929). The manager's probes and
// the relay's upstream side both log in this way.
#pragma once

#include <string>

// "Proxy-Authorization: Basic <Base64 of user:password>", without a line end.
std::string BasicLoginHeader(const std::string& userName, const std::string& password);

// The RFC 1929 request: version 1, then each text after its length; texts
// over 255 bytes are cut to fit their length byte.
std::string SocksLoginBytes(const std::string& userName, const std::string& password);
