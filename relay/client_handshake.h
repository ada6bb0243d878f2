// The client side of a port in proxy mode: the exchange that reads what a
// client asks for, in HTTP, SOCKS 4/4a or SOCKS 5, and checks the port's
// login where it applies. Fed the client's bytes as they arrive (split
// anywhere), it appends what to answer to send and says whether it needs
// more, is done (the request is read) or failed (its refusal is in send:
// send it, then end the connection). No socket and no clock: the caller
// times the client out.
//
// The protocol is decided on the first byte alone: 0x05 SOCKS 5, 0x04
// SOCKS 4 or 4a, anything else HTTP.
// - HTTP: the head (at most MostHeadBytes, else 431; leading empty lines
//   skipped) is CONNECT host:port, a tunnel, or any method with an
//   absolute-form http:// target, a plain request; anything else is
//   answered 400. A port login that applies is checked on the
//   Proxy-Authorization header: missing or wrong gets 407 with
//   Proxy-Authenticate: Basic realm="Tessaron".
// - SOCKS 5 (RFC 1928): where the port's login applies, the greeting must
//   offer 02 (then RFC 1929: 01 00, or 01 01 for a wrong login); else it
//   gets 00, or 02 when it offers only that (any login is then taken, as a
//   client from this computer set up with the port's login gives it). A
//   greeting that offers neither gets 05 FF. Then CONNECT to
//   an IPv4 address (ATYP 01) or a name (ATYP 03); IPv6 (ATYP 04) gets reply
//   08, another command 07, a malformed request 01.
// - SOCKS 4/4a: CONNECT (command 1) with port, address, user id up to a NUL
//   and, for an address 0.0.0.x with x not 0, a name up to a NUL. Any other
//   command, or a port login that applies (SOCKS 4 has no password), gets
//   5B.
// The success reply goes out only once the upstream tunnel is up
// (TunnelReadyReply, client_replies.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "client_request.h"
#include "handshake_types.h"

// Whether and how a client is served, decided when it connects.
enum ClientAdmission {
    AdmitFreely,     // no login is asked
    AdmitWithLogin,  // the port's login must be given
    RefuseStranger,  // turned away: the port lends no server login to other computers
    RefuseBarred     // turned away: too many wrong logins came from its address
};

// A client from this computer (127.0.0.1) is served freely. Another
// computer's client is turned away when its address is barred, or when the
// port has no login of its own but a server of its route has one (the
// user's paid login is never lent to strangers); it must give the port's
// login when the port has one; else it is served freely.
ClientAdmission AdmitClient(int isLocal, int portHasLogin, int anyServerHasLogin, int addressBarred);

// Why a client handshake failed.
enum ClientFailure {
    ClientNoFailure,
    ClientMalformed,     // not the protocol, or a target that cannot be passed on
    ClientUnsupported,   // a command other than CONNECT, IPv6, or SOCKS 4 where a login applies
    ClientHeadTooLarge,  // an HTTP head over MostHeadBytes
    ClientOriginForm,    // an HTTP request for a web server, not a proxy
    ClientNoLogin,       // the port's login applies and none was offered
    ClientWrongLogin,    // a login was given and is wrong: count it (LoginFailures)
    ClientTurnedAway     // RefuseStranger or RefuseBarred
};

enum ClientStep { ClientFirstByte, ClientHttpHead, ClientGreeting, ClientLogin, ClientSocks5Request,
                  ClientSocks4Request, ClientFinished };

struct ClientHandshake {
    ClientAdmission admission = AdmitFreely;
    std::string userName;  // the port's login, when it applies
    std::string password;
    ClientStep step = ClientFirstByte;
    std::string gathered;  // bytes of the current step not yet read
    size_t scanned = 0;    // how far an HTTP head has been looked through
    HandshakeState state = HandshakeMore;
    ClientFailure failure = ClientNoFailure;
    ClientRequest request;  // once done: what the client asked for
    // Once done, the client's bytes that came after its request (data of a
    // tunnel, or the start of a plain request's body): the relay passes them
    // on after the handshake. Later bytes are the relay's to read.
    std::string leftover;
};

// A new client's exchange; the port's login is copied (cut to 255 bytes).
ClientHandshake StartClientHandshake(ClientAdmission admission, const LoginTexts& portLogin);

// The client's bytes as they arrive. Once done or failed, more bytes
// change nothing.
HandshakeState FeedClient(ClientHandshake* handshake, const char* bytes, size_t length, std::string* send);
