// The upstream side of a port in proxy mode: the exchange that opens the
// way to the client's target through one server, in the server's own
// protocol and with its login. Made from the server's type and login and
// the client's target, it gives the bytes to send once connected; fed the
// server's bytes as they arrive (split anywhere), it appends what to send
// next and says how it ended. No socket and no clock: the caller times the
// server out (ServerNoAnswer).
//
// - Http server, tunnel: "CONNECT host:port HTTP/1.1", "Host: host:port"
//   and, with a login, "Proxy-Authorization: Basic" and the Base64 of
//   "user:password". A 2xx reply is done; 407 is a refused login (or, sent
//   no login, a login the server wants), and so is 401 when a login was
//   sent (tinyproxy answers a wrong login so); any other status is a target
//   error that goes to the client as it came. A reply that does not begin
//   "HTTP/" or whose head is over MostHeadBytes is not understood.
// - Http server, plain request: nothing to send; the relay sends
//   UpstreamRequestHead (which carries the login) and the body, and feeds
//   the response's first bytes here. A 407 status is a refused login (or a
//   login the server wants); any other status is done, and every byte fed
//   (the response from its start) is the client's. A 401 goes to the
//   client: it may be the target's own (a web site asking for its login),
//   which must not mark the server (tinyproxy's 401 to a wrong login is
//   then the client's to read; a tunnel's CONNECT tells it apart).
// - Socks server (RFC 1928, 1929): the greeting 05 01 00, or 05 02 00 02
//   with a login; 05 00 goes on to the request, 05 02 to the login (status
//   00 goes on, any other is a refused login), 05 FF is a refused login (a
//   login the server wants, when none was offered). The request is CONNECT
//   to a dotted IPv4 host as ATYP 01, to any other host as its name (ATYP
//   03), which the server resolves. Reply 00 is done once its bound address
//   has come; any other code is a target error.
// A server that closes before the end has failed (ServerClosed), but for a
// Socks server that closes once it has the login: it refused the login.
#pragma once

#include <cstddef>
#include <string>

#include "handshake_types.h"

enum UpstreamOutcome {
    UpstreamMore,          // more bytes are needed
    UpstreamDone,          // the way to the target is open
    UpstreamServerFailed,  // the server failed for the connection: failure says why
    UpstreamTargetError    // the server turned the target down: target says how
};

enum UpstreamStep {
    AwaitingHttpReply,
    AwaitingPlainStatus,
    AwaitingMethod,
    AwaitingLoginStatus,
    AwaitingConnectReply,
    UpstreamFinished
};

struct UpstreamHandshake {
    UpstreamType type = UpstreamHttp;
    int withLogin = 0;
    std::string loginRequest;    // Socks: the RFC 1929 request
    std::string connectRequest;  // Socks: the CONNECT request
    UpstreamStep step = UpstreamFinished;
    std::string gathered;  // the server's bytes of the current reply
    size_t scanned = 0;    // how far an HTTP reply head has been looked through
    UpstreamOutcome outcome = UpstreamMore;
    ServerFailure failure = ServerClosed;
    TargetError target;
    // Once done, the server's bytes that came after its reply (the start of
    // the tunnel's data), or for a plain request every byte of the response
    // fed: the client's.
    std::string leftover;
};

// The exchange of one server for one connection; its first bytes are
// appended to send. host is the target as the client gave it (1 to 255
// bytes, IsTargetHost); port 1 to 65535.
UpstreamHandshake StartUpstreamHandshake(UpstreamType type, const LoginTexts& login, const std::string& host,
                                         int port, RequestKind kind, std::string* send);

// The server's bytes as they arrive. Once decided, more bytes change
// nothing.
UpstreamOutcome FeedUpstream(UpstreamHandshake* handshake, const char* bytes, size_t length, std::string* send);

// The server has closed its side (or reset): the outcome, a failure unless
// the exchange was decided already.
UpstreamOutcome UpstreamEnded(UpstreamHandshake* handshake);
