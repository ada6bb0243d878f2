#include "relay_threads_win32.h"

#include "connection_slots_win32.h"
#include "proxy_connection_win32.h"
#include "relay_state_win32.h"
#include "socket_waiting_win32.h"
#include "upstream_attempts_win32.h"

static const u_long LoopbackAddress = 0x7F000001;  // 127.0.0.1

static ConnectionSide OtherSide(ConnectionSide side) { return side == ClientSide ? UpstreamSide : ClientSide; }

// A new client in slot i (its lock held): the slot is taken and, in proxy
// mode, the client is asked where it wants to go; otherwise the first
// server of its route starts. Until a server is connected, the client's
// socket reports only its close (StartedServerConnected asks for the rest):
// what it sends meanwhile waits in the socket, and no wake-up of the client
// side comes for bytes that cannot go anywhere yet.
static void ServeNewClient(int i, SOCKET client, u_long from) {
    RelayConnection* slot = &Connections[i];
    if (!TakeSlot(i, client, 0)) {
        closesocket(client);
        return;
    }
    CountAccepted(Relay.statistics);
    if (BeginClientHandshake(i, from)) return;
    RelayConnectionRecord* record = &slot->record;
    EnterPhase(record, PhaseAfterAccept(record->proxyMode));
    PlanNewRoute(&record->route, &record->choice);
    unsigned use = slot->use;
    StartUpstream(i);
    if (slot->inUse && slot->use == use && record->phase == PhaseUpstreamConnecting)
        WatchSocket(i, client, SideInterest(record->phase, ClientSide));
}

// One client from the backlog, or INVALID_SOCKET; the listening socket may
// be replaced meanwhile, so it is read under its lock.
static SOCKET AcceptWaitingClient(sockaddr_in* from) {
    int fromLength = sizeof *from;
    EnterCriticalSection(&Relay.listenLock);
    SOCKET client = accept(Relay.listenSocket, (sockaddr*)from, &fromLength);
    LeaveCriticalSection(&Relay.listenLock);
    return client;
}

static int ReportsAccept() {
    WSANETWORKEVENTS events;
    EnterCriticalSection(&Relay.listenLock);
    int asked = WSAEnumNetworkEvents(Relay.listenSocket, Relay.listenEvent, &events) == 0;
    LeaveCriticalSection(&Relay.listenLock);
    if (!asked) {
        ResetEvent(Relay.listenEvent);
        return 0;
    }
    return (events.lNetworkEvents & FD_ACCEPT) != 0;
}

DWORD WINAPI AcceptThread(LPVOID) {
    for (;;) {
        if (WaitForSingleObject(Relay.listenEvent, INFINITE) != WAIT_OBJECT_0) {
            Sleep(10);
            continue;
        }
        if (!ReportsAccept()) continue;
        // With every slot taken the client waits in the backlog until one
        // frees. Winsock reports FD_ACCEPT again after this accept while
        // more clients wait.
        int i = WaitForFreeSlot();
        sockaddr_in from;
        SOCKET client = AcceptWaitingClient(&from);
        if (client == INVALID_SOCKET) continue;
        // The local-only rule first: a refused client costs no slot and no
        // upstream connection.
        int localOnly = InterlockedCompareExchange(&Relay.localOnly, 0, 0) != 0;
        if (localOnly && from.sin_addr.s_addr != htonl(LoopbackAddress)) {
            closesocket(client);
            continue;
        }
        RelayConnection* slot = &Connections[i];
        EnterCriticalSection(&slot->lock);
        ServeNewClient(i, client, from.sin_addr.s_addr);
        LeaveCriticalSection(&slot->lock);
    }
}

// Carries out what the connection's rules decided; returns 0 once the slot's
// sockets have changed (closed, or the server given up).
static int Follow(int i, ConnectionVerdict verdict) {
    if (verdict == VerdictNextServer) {
        ConnectedServerGone(i);
        return 0;
    }
    if (verdict == VerdictClose) {
        CloseConnection(i);
        return 0;
    }
    return 1;
}

// Runs the step of the direction read from the side, follows the client's
// end and the route, and keeps the half-close clock and the byte counts.
// Returns 0 once the slot's sockets have changed.
static int RunStep(int i, ConnectionSide from) {
    RelayConnectionRecord* record = &Connections[i].record;
    if (from == ClientSide && IsMeteredClient(i)) return MeteredClientStep(i);
    ConnectionSide to = OtherSide(from);
    RelayChunk* chunk = &record->sides[from].chunk;
    uint32_t carriedBefore = chunk->carried;
    int held = ServerHoldsClientBytes(record);
    RelayStepOutcome outcome = RelayStep(record->sides[from].socket, record->sides[to].socket, chunk);
    uint32_t carried = chunk->carried - carriedBefore;
    if (carried != 0) {
        int up = from == ClientSide;
        CountCarried(Relay.statistics, up ? carried : 0, up ? 0 : carried);
    }
    FollowClientEnd(record, held);
    FollowRoute(i);
    if (!Follow(i, VerdictAfterStep(record, from, outcome))) return 0;
    // A plain request's connection ends once the response has gone.
    if (record->sides[UpstreamSide].chunk.ended && IsMeteredClient(i)) {
        CloseConnection(i);
        return 0;
    }
    // Only a half-closed connection keeps time; a fully open one reads no clock.
    RelayChunk* up = &record->sides[ClientSide].chunk;
    RelayChunk* down = &record->sides[UpstreamSide].chunk;
    if (record->halfClose.halfClosed || IsHalfClosed(up, down)) {
        FollowStep(&record->halfClose, 1, carried != 0, GetTickCount());
    }
    return 1;
}

// Whether the client has sent anything: bytes kept from an earlier server,
// or bytes waiting in its socket.
static int HasBytesToCarry(const RelayConnection* slot) {
    if (slot->record.sides[ClientSide].chunk.length > 0) return 1;
    char byte;
    return recv(SideSocket(slot, ClientSide), &byte, 1, MSG_PEEK) > 0;
}

// The client's close before the connection relays: a client that gave up
// frees its slot; one that sent its request and its end waits for the
// answer, its end part of what each server gets after the request. A
// server whose handshake carried the request keeps the connection for good
// and gets the end at once, after the rest of the body.
static void ClientClosedEarly(int i, int reset) {
    RelayConnection* slot = &Connections[i];
    if (!Follow(i, FollowEarlyClientClose(&slot->record, reset, HasBytesToCarry(slot)))) return;
    FollowRoute(i);
    if (ServerHoldsClientBytes(&slot->record)) MeteredClientStep(i);
}

// Read, write and close events of a side's socket while relaying. What a
// side reads goes out through the other side; what the other side has
// pending goes out here.
static void HandleRelayEvents(int i, ConnectionSide side, const WSANETWORKEVENTS* events) {
    RelayConnectionRecord* record = &Connections[i].record;
    long happened = events->lNetworkEvents;
    if ((happened & FD_READ) && !RunStep(i, side)) return;
    if ((happened & FD_WRITE) && !RunStep(i, OtherSide(side))) return;
    if (happened & FD_CLOSE) {
        if (events->iErrorCode[FD_CLOSE_BIT] != 0) {
            // Reset or aborted: nothing more will pass.
            Follow(i, VerdictAfterReset(record, side));
            return;
        }
        // An orderly close: what the side sent still goes through, then the
        // other side's sending direction is shut down.
        record->sides[side].chunk.sourceClosing = 1;
        RunStep(i, side);
    }
}

// Events of the client's socket, by the connection's phase.
static void HandleClientEvents(int i, const WSANETWORKEVENTS* events) {
    RelayConnectionRecord* record = &Connections[i].record;
    switch (record->phase) {
    case PhaseRelaying:
        HandleRelayEvents(i, ClientSide, events);
        return;
    case PhaseClientHandshake:
        ClientHandshakeEvents(i, events);
        return;
    case PhaseAccepted:
    case PhaseUpstreamConnecting:
        if (events->lNetworkEvents & FD_CLOSE) ClientClosedEarly(i, events->iErrorCode[FD_CLOSE_BIT] != 0);
        return;
    case PhaseUpstreamHandshake:
        // A plain request's body may flow while its server is asked.
        if ((events->lNetworkEvents & FD_READ) && IsMeteredClient(i) && !MeteredClientStep(i)) return;
        if (events->lNetworkEvents & FD_CLOSE) ClientClosedEarly(i, events->iErrorCode[FD_CLOSE_BIT] != 0);
        return;
    case PhaseNone:
    case PhaseClosing:
        return;
    }
}

// Both directions' steps once a proxy-mode connection relays: they send
// what the handshakes left for each side and read on.
static void StartRelayingSteps(int i) {
    unsigned use = Connections[i].use;
    if (!RunStep(i, UpstreamSide)) return;
    if (Connections[i].inUse && Connections[i].use == use) RunStep(i, ClientSide);
}

// Events of the connected server's socket, by the connection's phase.
static void HandleUpstreamEvents(int i, const WSANETWORKEVENTS* events) {
    if (Connections[i].record.phase == PhaseUpstreamHandshake) {
        if (UpstreamHandshakeEvents(i, events)) StartRelayingSteps(i);
        return;
    }
    HandleRelayEvents(i, UpstreamSide, events);
}

static int IsSameUse(int i, unsigned use) { return Connections[i].inUse && Connections[i].use == use; }

// Where a socket of the slot belongs: the client, the connected server, or
// a started server still connecting (its index in the route).
static const int ClientSocketIndex = -2;
static const int UpstreamSocketIndex = -1;

// The events of a started server's socket while connecting: the first to
// connect wins, and what it reported with its connect (FD_WRITE sends the
// client's bytes) is handled at once. Returns 0 once the slot's sockets have
// changed.
static int HandleConnectingEvents(int i, int server, WSANETWORKEVENTS* events) {
    if ((events->lNetworkEvents & FD_CONNECT) == 0) return 1;
    if (events->iErrorCode[FD_CONNECT_BIT] != 0) {
        NoteServerFailure(i, events->iErrorCode[FD_CONNECT_BIT] == WSAETIMEDOUT ? ServerNoAnswer : ServerRefused);
        StartedServerFailed(i, server);
        return 0;
    }
    if (!StartedServerConnected(i, server)) return 0;
    events->lNetworkEvents &= ~FD_CONNECT;
    HandleUpstreamEvents(i, events);
    return 0;
}

// A waiting thread's wake-up of slot i: the events of all its sockets are
// read at once, the client's handled first (a close that came before its
// server's connect is then seen before the connect), then the servers'.
// A socket replaced meanwhile is left alone; its successor's reports wake
// the slot again.
static void SlotWokenUp(int i) {
    RelayConnection* slot = &Connections[i];
    EnterCriticalSection(&slot->lock);
    if (!slot->inUse) {
        ReadSlotEvents(i, nullptr, 0, nullptr);
        LeaveCriticalSection(&slot->lock);
        return;
    }
    RelayConnectionRecord* record = &slot->record;
    SOCKET sockets[2 + RouteServerCount];
    int owners[2 + RouteServerCount];
    int count = 0;
    if (record->sides[ClientSide].socket != NoRelaySocket) {
        sockets[count] = SideSocket(slot, ClientSide);
        owners[count++] = ClientSocketIndex;
    }
    if (record->sides[UpstreamSide].socket != NoRelaySocket) {
        sockets[count] = SideSocket(slot, UpstreamSide);
        owners[count++] = UpstreamSocketIndex;
    }
    for (int k = 0; k < RouteServerCount; ++k) {
        if (record->connecting[k] == NoRelaySocket) continue;
        sockets[count] = (SOCKET)record->connecting[k];
        owners[count++] = k;
    }
    WSANETWORKEVENTS events[2 + RouteServerCount];
    ReadSlotEvents(i, sockets, count, events);
    unsigned use = slot->use;
    for (int k = 0; k < count && IsSameUse(i, use); ++k) {
        if (events[k].lNetworkEvents == 0) continue;
        if (owners[k] == ClientSocketIndex) {
            HandleClientEvents(i, &events[k]);
        } else if (owners[k] == UpstreamSocketIndex) {
            if (SideSocket(slot, UpstreamSide) == sockets[k]) HandleUpstreamEvents(i, &events[k]);
        } else if (record->connecting[owners[k]] == (RelaySocket)sockets[k]) {
            if (!HandleConnectingEvents(i, owners[k], &events[k])) break;
        }
    }
    LeaveCriticalSection(&slot->lock);
}

static int StartThread(LPTHREAD_START_ROUTINE routine) {
    HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
    if (thread == nullptr) return 0;
    CloseHandle(thread);
    return 1;
}

int StartRelayThreads() {
    if (!InitSocketWaiting(SlotWokenUp) || !InitUpstreamAttempts()) return 0;
    return StartThread(AcceptThread) && StartThread(StaggerThread);
}
