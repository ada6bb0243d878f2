// The words both sides of a proxy-mode connection's handshakes share: how
// far an exchange has come, why an upstream server failed, and what a
// client asked for.
#pragma once

#include <string>

// How far an exchange has come.
enum HandshakeState {
    HandshakeMore,   // more bytes are needed
    HandshakeDone,   // the exchange is complete
    HandshakeFailed  // the exchange failed; any reply for the peer has been given
};

// The protocol a client speaks, decided on its first byte.
enum ClientProtocol { ClientUndecided, ClientHttp, ClientSocks4, ClientSocks5 };

// What a client asked for: a tunnel to its target (HTTP CONNECT, SOCKS
// CONNECT), or one plain HTTP request in absolute form.
enum RequestKind { TunnelRequest, PlainRequest };

// The protocol of an upstream server; the values of the catalogue's server
// types (0 Http, 1 Socks).
enum UpstreamType { UpstreamHttp = 0, UpstreamSocks = 1 };

// Why the upstream of a connection could not be had. The relay tells the
// client (ServerFailureReply) and fails the server for the connection.
enum ServerFailure {
    ServerLoginRefused,     // the server turned its login down
    ServerWantsLogin,       // the server demands a login it was not given
    ServerNoAnswer,         // the connect or the handshake timed out
    ServerRefused,          // the connect was refused or unreachable
    ServerNameNotFound,     // the server's name did not resolve
    ServerClosed,           // the server closed during the handshake
    ServerNotUnderstood,    // the server's answer was not its protocol
    ServerNoneSet,          // the port has no server
    ServerFailureCount
};

// A login as the relay holds it: C texts, an empty or null user name for
// none. Each text is at most 255 bytes (longer ones are cut).
struct LoginTexts {
    const char* userName;
    const char* password;
};

// The longest host name a target may have, and of a login's user name and
// password: what one SOCKS length byte holds.
const int MostNameBytes = 255;

// What an upstream server said of the target instead of a tunnel: a SOCKS
// reply code other than 00, or an HTTP CONNECT reply other than 2xx and a
// refused login. Passed on to the client (TargetErrorReply); not a failure
// of the server.
struct TargetError {
    UpstreamType type = UpstreamHttp;
    int socksCode = 0;   // a Socks server's reply code, 1 to 255
    int httpStatus = 0;  // an Http server's status code
    // An Http server's reply as it came: its head and any bytes that came
    // with it.
    std::string reply;
};
