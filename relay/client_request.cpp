/*
 * Checks and shapes the target texts and logins a client gives before they reach an upstream
 * request: which host bytes pass, decimal ports, the authority form, and a login compare that runs
 * over every byte.
 */
#include "client_request.h"

int IsTargetHost(const std::string& host) {
    if (host.empty() || host.size() > (size_t)MostNameBytes) return 0;
    for (char c : host) {
        bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && c != '-' && c != '.' && c != '_') return 0;
    }
    return 1;
}

int ReadTargetPort(const std::string& text) {
    // Five digits at most keep the sum within int: "99999" adds up to 99999 and is then refused as
    // over 65535. "0" is refused as well.
    if (text.empty() || text.size() > 5) return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : 0;
}

std::string TargetAuthority(const std::string& host, int port, int defaultPort) {
    return port == defaultPort ? host : host + ":" + std::to_string(port);
}

int SameSecret(const std::string& a, const std::string& b) {
    // A length mismatch already counts as a difference. The loop still runs over all of a and
    // reads '\0' past the end of b.
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        char other = i < b.size() ? b[i] : '\0';
        difference |= (unsigned)(unsigned char)(a[i] ^ other);
    }
    return difference == 0;
}

std::string LoginText(const char* text) { return text == nullptr ? "" : std::string(text).substr(0, MostNameBytes); }
