#include "relay_threads_win32.h"

#include "connection_slots_win32.h"
#include "relay_state_win32.h"
#include "upstream_attempts_win32.h"

static const u_long LoopbackAddress = 0x7F000001;  // 127.0.0.1

enum RelaySide { ClientSide, UpstreamSide };

// A new client in slot i (its lock held): the slot is taken and the first
// server of its route starts. Until a server is connected, the client's
// socket reports only its close (StartedServerConnected asks for the rest):
// what it sends meanwhile waits in the socket, and no wake-up of the client
// side comes for bytes that cannot go anywhere yet.
static void ServeNewClient(int i, SOCKET client) {
    RelayConnection* slot = &Connections[i];
    if (!TakeSlot(i)) {
        closesocket(client);
        return;
    }
    slot->clientSocket = client;
    CountAccepted(Relay.statistics);
    PlanNewRoute(&slot->route);
    unsigned use = slot->use;
    StartUpstream(i);
    if (slot->inUse && slot->use == use && slot->upstreamSocket == INVALID_SOCKET)
        WSAEventSelect(client, ClientSideEvents[i], FD_CLOSE);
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
        ServeNewClient(i, client);
        LeaveCriticalSection(&slot->lock);
    }
}

// Runs one direction's step; closes the slot when a socket failed or both
// directions have ended, hands a connection that can still move to its next
// server when its server failed, and otherwise keeps the slot's half-close
// clock and counts the bytes carried. Returns 0 once the slot's sockets have
// changed (closed, or the server given up).
static int RunStep(int i, SOCKET source, SOCKET destination, RelayChunk* chunk) {
    RelayConnection* slot = &Connections[i];
    uint32_t carriedBefore = chunk->carried;
    RelayStepOutcome outcome = RelayStep(source, destination, chunk);
    uint32_t carried = chunk->carried - carriedBefore;
    if (carried != 0) {
        int up = chunk == &slot->clientChunk;
        CountCarried(Relay.statistics, up ? carried : 0, up ? 0 : carried);
    }
    FollowRoute(i);
    if (outcome == RelayOutOfMemory) {
        CloseConnection(i);
        return 0;
    }
    if (outcome == RelaySourceFailed || outcome == RelayDestinationFailed) {
        // The upstream server failed: as the source of the answer, or as
        // the destination of the client's bytes.
        int fromUpstream = chunk == &slot->upstreamChunk;
        int serverFailed = fromUpstream == (outcome == RelaySourceFailed);
        if (serverFailed && CanMove(&slot->route)) {
            ConnectedServerGone(i);
        } else {
            CloseConnection(i);
        }
        return 0;
    }
    if (slot->clientChunk.ended && slot->upstreamChunk.ended) {
        CloseConnection(i);
        return 0;
    }
    // Only a half-closed connection keeps time; a fully open one reads no clock.
    if (slot->halfClose.halfClosed || IsHalfClosed(&slot->clientChunk, &slot->upstreamChunk)) {
        FollowStep(&slot->halfClose, 1, carried != 0, GetTickCount());
    }
    return 1;
}

// Whether the client has sent anything: bytes kept from an earlier server,
// or bytes waiting in its socket.
static int HasBytesToCarry(const RelayConnection* slot) {
    if (slot->clientChunk.length > 0) return 1;
    char byte;
    return recv(slot->clientSocket, &byte, 1, MSG_PEEK) > 0;
}

// Read, write and close events of one side's socket. What a side reads goes
// out through the other side; what the other side has pending goes out here.
// Until a server is connected, the client's bytes wait in its socket and its
// orderly close is only noted.
static void HandleRelayEvents(int i, RelaySide side, const WSANETWORKEVENTS* events) {
    RelayConnection* slot = &Connections[i];
    long happened = events->lNetworkEvents;
    if (slot->clientSocket == INVALID_SOCKET) return;
    if (slot->upstreamSocket == INVALID_SOCKET) {
        if (side == ClientSide && (happened & FD_CLOSE)) {
            // A client that has reset, or closed without a byte to carry,
            // has given up: its slot is not held for a connect that may
            // take minutes. One that sent its request and then its end
            // waits for the answer.
            if (events->iErrorCode[FD_CLOSE_BIT] != 0 || !HasBytesToCarry(slot)) {
                CloseConnection(i);
            } else {
                slot->clientChunk.sourceClosing = 1;
            }
        }
        return;
    }
    SOCKET own = side == ClientSide ? slot->clientSocket : slot->upstreamSocket;
    SOCKET other = side == ClientSide ? slot->upstreamSocket : slot->clientSocket;
    RelayChunk* ownChunk = side == ClientSide ? &slot->clientChunk : &slot->upstreamChunk;
    RelayChunk* otherChunk = side == ClientSide ? &slot->upstreamChunk : &slot->clientChunk;

    if ((happened & FD_READ) && !RunStep(i, own, other, ownChunk)) return;
    if ((happened & FD_WRITE) && !RunStep(i, other, own, otherChunk)) return;
    if (happened & FD_CLOSE) {
        if (events->iErrorCode[FD_CLOSE_BIT] != 0) {
            // Reset or aborted: nothing more will pass. A server that did so
            // before its first byte has failed for a connection that can move.
            if (side == UpstreamSide && CanMove(&slot->route)) {
                ConnectedServerGone(i);
            } else {
                CloseConnection(i);
            }
            return;
        }
        // An orderly close: what the side sent still goes through, then the
        // other side's sending direction is shut down.
        ownChunk->sourceClosing = 1;
        RunStep(i, own, other, ownChunk);
    }
}

// The sockets on the slot's upstream-side event: the connected server's, or
// those of the started servers still connecting.
static int CountUpstreamSockets(const RelayConnection* slot) {
    int count = slot->upstreamSocket != INVALID_SOCKET;
    for (int k = 0; k < RouteServerCount; ++k) count += slot->connecting[k] != INVALID_SOCKET;
    return count;
}

static int IsSameUse(int i, unsigned use) { return Connections[i].inUse && Connections[i].use == use; }

// A wake-up of slot i's upstream side (its lock held, the slot in use).
// With one socket on the event the enquiry resets the event; with several
// the event is reset first and each socket asked without it, so that a
// report made meanwhile sets it again.
static void ServeUpstreamSide(int i) {
    RelayConnection* slot = &Connections[i];
    HANDLE event = UpstreamSideEvents[i];
    int sockets = CountUpstreamSockets(slot);
    if (sockets == 0) {
        ResetEvent(event);
        return;
    }
    HANDLE resetBy = sockets == 1 ? event : nullptr;
    if (sockets > 1) ResetEvent(event);
    WSANETWORKEVENTS happened;
    if (slot->upstreamSocket != INVALID_SOCKET) {
        if (WSAEnumNetworkEvents(slot->upstreamSocket, resetBy, &happened) == 0)
            HandleRelayEvents(i, UpstreamSide, &happened);
        return;
    }
    unsigned use = slot->use;
    for (int k = 0; k < RouteServerCount; ++k) {
        SOCKET s = slot->connecting[k];
        if (s == INVALID_SOCKET || WSAEnumNetworkEvents(s, resetBy, &happened) != 0) continue;
        if ((happened.lNetworkEvents & FD_CONNECT) == 0) continue;
        if (happened.iErrorCode[FD_CONNECT_BIT] != 0) {
            StartedServerFailed(i, k);
        } else {
            StartedServerConnected(i, k);
            // What the server reported with its connect: FD_WRITE sends the
            // client's bytes (kept, or waiting in its socket), then an
            // answer or a close.
            happened.lNetworkEvents &= ~FD_CONNECT;
            HandleRelayEvents(i, UpstreamSide, &happened);
            return;
        }
        if (!IsSameUse(i, use)) return;
    }
}

// Waits for the side's events, starting the search after the slot served
// last: the wait reports the lowest signalled handle, so a fixed order would
// serve low slots first and keep busy connections ahead of the rest.
static int WaitForSideEvent(HANDLE* events, int* nextStart) {
    HANDLE rotated[MaxConnections];
    for (int k = 0; k < MaxConnections; ++k) rotated[k] = events[(*nextStart + k) % MaxConnections];
    DWORD woken = WaitForMultipleObjects(MaxConnections, rotated, FALSE, INFINITE);
    if (woken >= WAIT_OBJECT_0 + MaxConnections) return -1;
    int i = (*nextStart + (int)(woken - WAIT_OBJECT_0)) % MaxConnections;
    *nextStart = (i + 1) % MaxConnections;
    return i;
}

static void ServeClientSide(int i) {
    RelayConnection* slot = &Connections[i];
    WSANETWORKEVENTS happened;
    // The enquiry resets the slot's event as it reads the recorded events.
    if (slot->clientSocket == INVALID_SOCKET) {
        ResetEvent(ClientSideEvents[i]);
    } else if (WSAEnumNetworkEvents(slot->clientSocket, ClientSideEvents[i], &happened) == 0) {
        HandleRelayEvents(i, ClientSide, &happened);
    } else {
        ResetEvent(ClientSideEvents[i]);
    }
}

static DWORD ServeSide(RelaySide side) {
    HANDLE* events = side == ClientSide ? ClientSideEvents : UpstreamSideEvents;
    int nextStart = 0;
    for (;;) {
        int i = WaitForSideEvent(events, &nextStart);
        if (i < 0) {
            Sleep(10);
            continue;
        }
        RelayConnection* slot = &Connections[i];
        EnterCriticalSection(&slot->lock);
        if (!slot->inUse) {
            ResetEvent(events[i]);
        } else if (side == UpstreamSide) {
            ServeUpstreamSide(i);
        } else {
            ServeClientSide(i);
        }
        LeaveCriticalSection(&slot->lock);
    }
}

DWORD WINAPI UpstreamSideThread(LPVOID) { return ServeSide(UpstreamSide); }

DWORD WINAPI ClientSideThread(LPVOID) { return ServeSide(ClientSide); }

static int StartThread(LPTHREAD_START_ROUTINE routine) {
    HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
    if (thread == nullptr) return 0;
    CloseHandle(thread);
    return 1;
}

int StartRelayThreads() {
    if (!InitUpstreamAttempts()) return 0;
    return StartThread(ClientSideThread) && StartThread(UpstreamSideThread) && StartThread(AcceptThread) &&
           StartThread(StaggerThread);
}
