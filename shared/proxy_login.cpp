/*
 * Builds a proxy login in both forms a client sends: the HTTP Basic header and the SOCKS 5 user
 * name/password byte request.
 */
#include "proxy_login.h"

#include "base64.h"
#include "socks_codes.h"

// A length byte holds at most this.
static const size_t MostLengthByteText = 255;

std::string BasicLoginHeader(const std::string& userName, const std::string& password) {
    return "Proxy-Authorization: Basic " + Base64Encode(userName + ":" + password);
}

std::string SocksLoginBytes(const std::string& userName, const std::string& password) {
    std::string name = userName.substr(0, MostLengthByteText);
    std::string secret = password.substr(0, MostLengthByteText);
    // The texts are cut before their sizes are taken, so a 300-byte name becomes 255 bytes and its
    // length byte reads 255, not 44.
    std::string request = {(char)SocksLoginVersion, (char)name.size()};
    request += name;
    request += (char)secret.size();
    return request + secret;
}
