#include "relay_connection.h"

#include <cstring>

void ClearConnection(RelayConnectionRecord* connection) {
    // The memset zeroes everything. The lines after it set the fields whose empty value is not
    // zero: sockets to NoRelaySocket, and route indexes to -1 for no server yet.
    std::memset(connection, 0, sizeof *connection);
    connection->phase = PhaseNone;
    for (ConnectionSideState& side : connection->sides) {
        side.socket = NoRelaySocket;
        side.chunk = RelayChunk();
    }
    for (RelaySocket& s : connection->connecting) s = NoRelaySocket;
    connection->route.newest = -1;
    connection->route.winner = -1;
    ClearConnectionChoice(&connection->choice);
}

void AcceptConnection(RelayConnectionRecord* connection, RelaySocket client, int proxyMode) {
    ClearConnection(connection);
    connection->phase = PhaseAccepted;
    connection->proxyMode = proxyMode != 0;
    connection->sides[ClientSide].socket = client;
}

int MayEnterPhase(ConnectionPhase from, ConnectionPhase to, int proxyMode) {
    // Closing can be entered from any live phase, but not twice. From Closing the only way is back
    // to None.
    if (to == PhaseClosing) return from != PhaseNone && from != PhaseClosing;
    switch (from) {
    case PhaseNone:
        return to == PhaseAccepted;
    case PhaseAccepted:
        return to == PhaseAfterAccept(proxyMode);
    case PhaseClientHandshake:
        return proxyMode && to == PhaseUpstreamConnecting;
    case PhaseUpstreamConnecting:
        return to == PhaseAfterConnect(proxyMode);
    case PhaseUpstreamHandshake:
        // A failed server sends the connection back to connecting; EnterPhase allows this only
        // while the route can still move.
        return proxyMode && (to == PhaseRelaying || to == PhaseUpstreamConnecting);
    case PhaseRelaying:
        return to == PhaseUpstreamConnecting;
    case PhaseClosing:
        return to == PhaseNone;
    }
    return 0;
}

int EnterPhase(RelayConnectionRecord* connection, ConnectionPhase to) {
    if (!MayEnterPhase(connection->phase, to, connection->proxyMode)) return 0;
    // Back to connecting only for a connection that may still move.
    int back = connection->phase == PhaseUpstreamHandshake || connection->phase == PhaseRelaying;
    // A committed route, such as one whose server has already answered, stays put: the phase is
    // left unchanged and 0 is returned.
    if (back && to == PhaseUpstreamConnecting && !CanMove(&connection->route)) return 0;
    connection->phase = to;
    return 1;
}

ConnectionPhase PhaseAfterAccept(int proxyMode) {
    return proxyMode ? PhaseClientHandshake : PhaseUpstreamConnecting;
}

ConnectionPhase PhaseAfterConnect(int proxyMode) { return proxyMode ? PhaseUpstreamHandshake : PhaseRelaying; }

int SideInterest(ConnectionPhase phase, ConnectionSide side) {
    const int all = WantsRead | WantsWrite | WantsClose;
    switch (phase) {
    case PhaseAccepted:
    case PhaseUpstreamConnecting:
        // While the server connects, the client is watched only for its end, and the server also
        // for its connect.
        return side == ClientSide ? WantsClose : all | WantsConnect;
    case PhaseClientHandshake:
        // During the client handshake the upstream side has no socket of interest yet.
        return side == ClientSide ? all : 0;
    case PhaseUpstreamHandshake:
        return side == ClientSide ? WantsClose : all;
    case PhaseRelaying:
        return all;
    case PhaseNone:
    case PhaseClosing:
        return 0;
    }
    return 0;
}

int TakeClientRequest(RelayConnectionRecord* connection) {
    if (!EnterPhase(connection, PhaseUpstreamConnecting)) return 0;
    connection->requestWhole = 1;
    return 1;
}

void ReadyForServer(RelayConnectionRecord* connection) {
    // Read before the route may be committed below.
    int canMove = CanMove(&connection->route);
    connection->requestInHandshake = 0;
    RelayChunk* up = &connection->sides[ClientSide].chunk;
    // Resetting sent makes the kept client bytes go again, from their start, to the new server.
    // The carried total is noted so that ServerHoldsClientBytes sees only bytes carried after this
    // connect.
    up->sent = 0;
    up->ended = 0;
    up->keep = canMove;
    connection->clientCarriedAtConnect = up->carried;
    RelayChunk* down = &connection->sides[UpstreamSide].chunk;
    // Nothing came from a failed server: its chunk, if any, is empty.
    char* bytes = down->bytes;
    *down = RelayChunk();
    down->bytes = bytes;
    down->tentative = canMove;
    // With no other server left, the connection is bound to this one at once.
    if (!canMove) CommitRoute(&connection->route);
}

int ServerHoldsClientBytes(const RelayConnectionRecord* connection) {
    if (connection->phase == PhaseUpstreamHandshake) return connection->requestInHandshake;
    return connection->phase == PhaseRelaying &&
           connection->sides[ClientSide].chunk.carried != connection->clientCarriedAtConnect;
}

void FollowClientEnd(RelayConnectionRecord* connection, int serverHeldBytes) {
    if (connection->clientEndSeen) return;
    const RelayChunk* up = &connection->sides[ClientSide].chunk;
    // Recorded once, at the first sign that the client has ended. serverHeldBytes tells whether
    // that end belongs to the current server.
    if (!up->sourceClosing && !up->ended) return;
    connection->clientEndSeen = 1;
    connection->clientEndedOnServer = serverHeldBytes;
}

int ShouldStayOnServer(const RelayConnectionRecord* connection) {
    if (connection->route.committed) return 0;
    if (connection->phase == PhaseUpstreamHandshake) return connection->clientEndedOnServer;
    if (connection->phase != PhaseRelaying) return 0;
    const RelayChunk* up = &connection->sides[ClientSide].chunk;
    const RelayChunk* down = &connection->sides[UpstreamSide].chunk;
    // Any of these binds the connection to the server: the server has sent bytes, the client bytes
    // are no longer kept for another server, or the client ended while this server held its bytes.
    return down->receivedAny || !up->keep || connection->clientEndedOnServer;
}

void StayOnServer(RelayConnectionRecord* connection) {
    CommitRoute(&connection->route);
    connection->sides[ClientSide].chunk.keep = 0;
    connection->sides[UpstreamSide].chunk.tentative = 0;
}

int IsHandshakePastLimit(const RelayConnectionRecord* connection, RelayTicks now) {
    if (connection->phase != PhaseClientHandshake && connection->phase != PhaseUpstreamHandshake) return 0;
    RelayTicks elapsed = now - connection->handshakeStartedAt;
    // A difference from half the clock's range on is a time before the start.
    return elapsed <= 0x7FFFFFFF && elapsed >= HandshakeLimitMilliseconds;
}

ConnectionVerdict VerdictAfterStep(const RelayConnectionRecord* connection, ConnectionSide side,
                                   RelayStepOutcome outcome) {
    if (outcome == RelayOutOfMemory) return VerdictClose;
    if (outcome == RelaySourceFailed || outcome == RelayDestinationFailed) {
        // The server failed as the source of the answer, or as the
        // destination of the client's bytes.
        int serverFailed = (side == UpstreamSide) == (outcome == RelaySourceFailed);
        return serverFailed && CanMove(&connection->route) ? VerdictNextServer : VerdictClose;
    }
    // Both directions ended: nothing is left to carry.
    if (connection->sides[ClientSide].chunk.ended && connection->sides[UpstreamSide].chunk.ended) return VerdictClose;
    return VerdictGoOn;
}

ConnectionVerdict VerdictAfterReset(const RelayConnectionRecord* connection, ConnectionSide side) {
    return side == UpstreamSide && CanMove(&connection->route) ? VerdictNextServer : VerdictClose;
}

int HasClientGivenUp(const RelayConnectionRecord* connection, int reset, int hasBytesToCarry) {
    // A reset client cannot take an answer.
    if (reset) return 1;
    // The exchange holds the request, not a chunk: whether it is whole decides.
    if (connection->proxyMode) return !connection->requestWhole;
    // When passing bytes through, a client that closed has given up only if none of its bytes are
    // left to carry.
    return !hasBytesToCarry;
}

ConnectionVerdict FollowEarlyClientClose(RelayConnectionRecord* connection, int reset, int hasBytesToCarry) {
    int held = ServerHoldsClientBytes(connection);
    if (HasClientGivenUp(connection, reset, hasBytesToCarry)) return VerdictClose;
    // This must be set before FollowClientEnd, which ignores a client whose chunk shows no end.
    // held is read first, from the state before the close.
    connection->sides[ClientSide].chunk.sourceClosing = 1;
    FollowClientEnd(connection, held);
    return VerdictGoOn;
}

// UpstreamFailed uses this to treat the server's close as the end of the exchange rather than as
// its failure.
int IsServerCloseAnEnd(const RelayConnectionRecord* connection) { return connection->clientEndedOnServer; }
