// What a proxy-mode port's client asked for, once its handshake is done.
#pragma once

#include <string>
#include <vector>

#include "handshake_types.h"
#include "http_body.h"

struct ClientRequest {
    ClientProtocol protocol = ClientUndecided;
    RequestKind kind = TunnelRequest;
    // The target as the client gave it: a dotted IPv4 address or a name,
    // never looked up here; checked by IsTargetHost.
    std::string host;
    int port = 0;
    int httpMinor = 1;  // an HTTP client's version, 1.x; replies are in it
    // A plain request: its method, its target in origin form ("/path?query")
    // and its header lines to pass on (the hop-by-hop ones, Host and the
    // login left out), and how its body ends.
    std::string method;
    std::string path;
    std::vector<std::string> headerLines;
    BodyFraming body;
};

// Whether a target host text can go to any server in any protocol: 1 to
// 255 letters, digits, '-', '.' and '_' (a name or a dotted address). Any
// other byte (a space, a colon, a CR) could change the line it goes in.
int IsTargetHost(const std::string& host);

// A port number of 1 to 65535 in decimal digits only; 0 for any other text.
int ReadTargetPort(const std::string& text);

// "host" for port 80, else "host:port": the Host header's value and the
// authority of an absolute-form target.
std::string TargetAuthority(const std::string& host, int port, int defaultPort);

const int HttpDefaultPort = 80;

// A login text as the relay holds it, cut to 255 bytes; empty for null.
std::string LoginText(const char* text);

// Whether a login text given is the one expected. Compares every byte
// whatever the first difference, so that the time an answer takes says
// nothing of how much of a guess was right.
int SameSecret(const std::string& given, const std::string& expected);
