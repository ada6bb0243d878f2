// A connection of a port in proxy mode: the client says in HTTP, SOCKS 4/4a
// or SOCKS 5 where it wants to go (and gives the port's login where it
// applies), each server of its route is asked for the way in its own
// protocol and with its own login, and the client gets its reply only once
// the way is open (or why it could not be had). The exchanges themselves
// are free of Windows headers (client_handshake.h, upstream_handshake.h);
// this layer feeds them the sockets' bytes. Every function here runs with
// the slot's lock held.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "../shared/port_servers.h"
#include "relay_state_win32.h"
#include "client_handshake.h"
#include "upstream_handshake.h"

struct ProxyExchange {
    // The port's setting when the client came (a reference): its login and
    // its servers' protocols and logins.
    ServersSetting* servers;
    u_long clientAddress;
    ClientHandshake client;
    UpstreamHandshake upstream;
    // A plain request's body: the bytes that came with its head, and the
    // framing of what is still to come. Only the body goes to the server,
    // and after it no byte of the client's.
    std::string bodyStart;
    BodyFraming body;
    // The client's bytes go to the server only as a plain request's body
    // (also while the server's reply to a refused target is passed on).
    int meteredClient;
    // Why the last server failed, for the client's reply when none is left.
    ServerFailure lastFailure;
};

// Frees the exchange (its logins wiped); null is fine.
void FreeProxyExchange(ProxyExchange* proxy);

// When the port is in proxy mode: takes its setting for the client of slot
// i (its record accepted), plans the route and starts the client
// handshake (or closes the slot when no room can be had for it). Returns 0
// when the port passes bytes through.
int BeginClientHandshake(int i, u_long clientAddress);

// The client's events while it says where it wants to go.
void ClientHandshakeEvents(int i, const WSANETWORKEVENTS* events);

// Notes why a server of the connection failed (the client's reply names
// the last reason).
void NoteServerFailure(int i, ServerFailure reason);

// No server of the route is left: in proxy mode the client is told why
// and the connection ends; otherwise it is closed.
void NoServerLeft(int i);

// The server has connected (phase upstream handshake): sends it the first
// bytes of its exchange. Returns 0 once the slot's sockets have changed.
int BeginUpstreamHandshake(int i);

// The server's events during its handshake. Returns 1 when the way is open
// and the connection now relays: the caller runs both directions' steps,
// which send the bytes the handshakes left.
int UpstreamHandshakeEvents(int i, const WSANETWORKEVENTS* events);

// Whether the client's bytes go to the server only as a request's body.
int IsMeteredClient(int i);

// Passes on what is left of a plain request's body, and nothing after it.
// Returns 0 once the slot's sockets have changed.
int MeteredClientStep(int i);

// Tells the port's server choice how the connection of slot i fared at the
// moment, with its setting's user names and its host in proxy mode.
void NoteChoiceOfSlot(int i, ChoiceMoment moment);

// The handshake has lasted its limit: a silent client is closed; a silent
// server fails for the connection (ServerNoAnswer).
void HandshakeTimedOut(int i);
