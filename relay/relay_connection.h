// One client connection through the relay: two sides, each with its socket
// and the chunk of what was read from it, the servers it may go to, and an
// explicit phase. The phase alone says what the connection waits for; no
// phase is read from which socket is set or which events are asked for.
//
//   accepted -> [client handshake] -> upstream connecting -> [upstream
//   handshake] -> relaying -> closing
//
// The handshakes run in proxy mode only; a port that passes bytes through
// skips them. A server that fails while the connection can still move takes
// it back to upstream connecting for the next server.
#pragma once

#include "connection_choice.h"
#include "half_close.h"
#include "relay_step.h"
#include "upstream_route.h"

// Connections a relay holds at once; a client beyond them waits in the
// listen backlog until one ends.
const int MaxConnections = 1024;

// How long a handshake may take: a client that has not said where it wants
// to go, or a server that has not opened the way, within it is given up
// (the server fails for the connection).
const RelayTicks HandshakeLimitMilliseconds = 30 * 1000;

// A side without a socket (INVALID_SOCKET in Winsock).
const RelaySocket NoRelaySocket = ~(RelaySocket)0;

enum ConnectionPhase {
    PhaseNone,               // no connection: the slot is free
    PhaseAccepted,           // the client is taken; nothing is under way yet
    PhaseClientHandshake,    // the client says where it wants to go
    PhaseUpstreamConnecting, // the route's servers are being looked up and connected
    PhaseUpstreamHandshake,  // the connected server is asked for the tunnel
    PhaseRelaying,           // bytes pass both ways
    PhaseClosing             // the sockets are being released
};

enum ConnectionSide { ClientSide, UpstreamSide };

struct ConnectionSideState {
    RelaySocket socket;  // NoRelaySocket while the side has none
    RelayChunk chunk;    // read from this side, bound for the other
};

struct RelayConnectionRecord {
    ConnectionPhase phase;
    int proxyMode;  // the handshakes run; 0: bytes pass through as they come
    ConnectionSideState sides[2];
    // The sockets of started servers whose connects are under way, by their
    // index in the route; never set while the upstream side has a socket.
    RelaySocket connecting[RouteServerCount];
    UpstreamRoute route;
    // How the route was chosen, for what the port's choice and the manager
    // hear of the connection.
    ConnectionChoice choice;
    HalfCloseClock halfClose;
    // Proxy mode: the client's request is whole (its handshake has decided)
    // and the exchange holds it for each server in turn.
    int requestWhole;
    // Proxy mode: the connected server's handshake carried the client's
    // request (a plain request to an Http server goes with it), so the
    // server holds the client's bytes before the connection relays.
    int requestInHandshake;
    // The client's end has been seen (its close reported, or its end read).
    int clientEndSeen;
    // The client ended while a server held its bytes: the connection stays
    // where it is.
    int clientEndedOnServer;
    // What the client's chunk had carried in all when the server connected.
    uint32_t clientCarriedAtConnect;
    // When the current handshake (the client's or the server's) began.
    RelayTicks handshakeStartedAt;
};

// What a side's socket is to report, as flags; the Win32 layer turns them
// into its network events.
enum SideInterestFlags { WantsClose = 1, WantsRead = 2, WantsWrite = 4, WantsConnect = 8 };

// A cleared record: no phase, no sockets, no chunks, an empty route.
void ClearConnection(RelayConnectionRecord* connection);

// A new client on socket client: phase accepted.
void AcceptConnection(RelayConnectionRecord* connection, RelaySocket client, int proxyMode);

// Whether a connection in phase from may go to phase to.
int MayEnterPhase(ConnectionPhase from, ConnectionPhase to, int proxyMode);

// Moves the connection to the phase when the rules allow it; returns 0 (and
// leaves the phase) when they do not.
int EnterPhase(RelayConnectionRecord* connection, ConnectionPhase to);

// The phase after accepting: the client handshake in proxy mode, else the
// upstream connect.
ConnectionPhase PhaseAfterAccept(int proxyMode);

// The phase once a server has connected: its handshake in proxy mode, else
// relaying.
ConnectionPhase PhaseAfterConnect(int proxyMode);

// The events one side's socket reports in the phase (SideInterestFlags).
// Before a server is connected the client reports only its close: what it
// sends meanwhile waits in its socket.
int SideInterest(ConnectionPhase phase, ConnectionSide side);

// Proxy mode: the client's request is whole; the connection goes on to
// the upstream connect. Returns 0 (and changes nothing) when the phase does
// not allow it.
int TakeClientRequest(RelayConnectionRecord* connection);

// A server has connected: both chunks are ready for it (the client's kept
// bytes go out again from the start; nothing has come from it yet), and a
// connection that cannot move any more stays on it for good.
void ReadyForServer(RelayConnectionRecord* connection);

// Whether the connected server has taken bytes of the client's (relayed,
// or carried by its handshake): read before a step or a reported close that
// may reveal the client's end.
int ServerHoldsClientBytes(const RelayConnectionRecord* connection);

// Follows the client's end, once it is seen (its close reported, or its end
// read); serverHeldBytes is ServerHoldsClientBytes from before. A client that
// ends after a server had its bytes has given up on its request, or ended it
// after the server had it: the connection no longer moves, so the request is
// never sent again elsewhere, and the server's close after that is an end,
// not the server's failure. An end seen before the server connected is part
// of what every server gets.
void FollowClientEnd(RelayConnectionRecord* connection, int serverHeldBytes);

// Whether a connection that could still move is now to stay on its server:
// the server has sent a byte, the client has sent more than is kept, or the
// client ended while the server held its bytes (also during the server's
// handshake).
int ShouldStayOnServer(const RelayConnectionRecord* connection);

// The connection stays on its server for good: nothing is kept for a resend
// any more, and the server's end is passed on as an end.
void StayOnServer(RelayConnectionRecord* connection);

// Whether the connection is in a handshake that has lasted
// HandshakeLimitMilliseconds at now.
int IsHandshakePastLimit(const RelayConnectionRecord* connection, RelayTicks now);

// What the relay does after a step or a reported reset.
enum ConnectionVerdict {
    VerdictGoOn,          // the sockets report when there is more to do
    VerdictNextServer,    // the server failed while the connection can move
    VerdictClose          // close the connection
};

// After a step of the direction read from side: a failed server moves a
// connection that can move; any other failure, and both directions ended,
// close it.
ConnectionVerdict VerdictAfterStep(const RelayConnectionRecord* connection, ConnectionSide side,
                                   RelayStepOutcome outcome);

// A side was reset or aborted: a server that did so before its first byte
// moves a connection that can move; otherwise the connection closes.
ConnectionVerdict VerdictAfterReset(const RelayConnectionRecord* connection, ConnectionSide side);

// The client closed before the connection relays. A reset always means it
// gave up (1: close the connection). In proxy mode a client that ends
// before its request is whole has given up; once the request is whole its
// end only ends what it sends, and it waits for the answer (0), whatever
// the phase. A pass-through client gives up when it has nothing to carry
// (hasBytesToCarry: bytes kept, or waiting in its socket).
int HasClientGivenUp(const RelayConnectionRecord* connection, int reset, int hasBytesToCarry);

// Follows the client's close reported before the connection relays:
// VerdictClose when the client has given up (HasClientGivenUp); else its end
// is remembered (its chunk's source is closing, FollowClientEnd) to reach
// each server after the client's bytes, and VerdictGoOn.
ConnectionVerdict FollowEarlyClientClose(RelayConnectionRecord* connection, int reset, int hasBytesToCarry);

// Whether the server's close during its handshake is an end, not the
// server's failure: the client ended while the server held its request.
int IsServerCloseAnEnd(const RelayConnectionRecord* connection);
