#include "upstream_attempts_win32.h"

#include "../shared/address_text.h"
#include "../shared/relay_statistics.h"
#include "connection_slots_win32.h"
#include "lookup_threads_win32.h"
#include "relay_state_win32.h"
#include "upstream_server.h"

// Wakes the stagger thread when a slot starts to need it.
static HANDLE StaggerEvent;

// Whether the newest started server may get the next beside it: then the
// stagger thread watches the slot.
static void WatchStagger(int i) {
    RelayTicks due;
    if (!NextStaggerAt(&Connections[i].route, &due)) return;
    if (InterlockedExchange(&Connections[i].staggering, 1) == 0) SetEvent(StaggerEvent);
}

// Starts a non-blocking connect to the address; 0 when it failed at once.
static int ConnectServer(int i, int server, u_long address, int port) {
    if (address == 0) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return 0;
    if (WSAEventSelect(s, UpstreamSideEvents[i], SlotEventMask) != 0) {
        closesocket(s);
        return 0;
    }
    SizeSocketBuffers(s);
    sockaddr_in to;
    ZeroMemory(&to, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons((u_short)port);
    if (connect(s, (sockaddr*)&to, sizeof to) == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) {
        closesocket(s);
        return 0;
    }
    Connections[i].connecting[server] = s;
    return 1;
}

// Begins the server: connects a dotted address at once, hands a name to a
// lookup thread. Returns 1 when it is under way, 0 when it failed at once.
static int BeginServer(int i, int server) {
    RelayConnection* slot = &Connections[i];
    UpstreamServer parsed = ParseUpstreamServer(slot->route.servers[server]);
    if (!parsed.usable) return 0;
    unsigned char dotted[4];
    if (ReadDottedAddress(parsed.host, dotted)) {
        u_long address;
        CopyMemory(&address, dotted, sizeof address);
        return ConnectServer(i, server, address, parsed.port);
    }
    HostLookup lookup;
    lookup.slot = i;
    lookup.use = slot->use;
    lookup.server = server;
    lookup.port = parsed.port;
    CopyText(lookup.host, sizeof lookup.host, parsed.host);
    lookup.address = 0;
    return LookUpHost(&lookup);
}

static void LookupAnswered(const HostLookup* lookup) {
    int i = lookup->slot;
    RelayConnection* slot = &Connections[i];
    EnterCriticalSection(&slot->lock);
    // Only the use that asked, and only while the server is still wanted.
    if (slot->inUse && slot->use == lookup->use && slot->route.attempts[lookup->server] == AttemptStarted &&
        slot->connecting[lookup->server] == INVALID_SOCKET) {
        if (!ConnectServer(i, lookup->server, lookup->address, lookup->port)) StartedServerFailed(i, lookup->server);
    }
    LeaveCriticalSection(&slot->lock);
}

int InitUpstreamAttempts() {
    StaggerEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return StaggerEvent != nullptr && InitLookupThreads(LookupAnswered);
}

static int AnyStarted(const UpstreamRoute* route) {
    for (int k = 0; k < route->count; ++k) {
        if (route->attempts[k] == AttemptStarted) return 1;
    }
    return 0;
}

void StartUpstream(int i) {
    RelayConnection* slot = &Connections[i];
    for (;;) {
        int server = StartNextServer(&slot->route, GetTickCount());
        if (server < 0) {
            if (!AnyStarted(&slot->route)) CloseConnection(i);
            return;
        }
        if (BeginServer(i, server)) {
            WatchStagger(i);
            return;
        }
        CountFailedAttempt(Relay.statistics);
        RouteStep step = ServerFailed(&slot->route, server);
        if (step == RouteWait) return;
        if (step == RouteGiveUp) {
            CloseConnection(i);
            return;
        }
    }
}

void StartedServerFailed(int i, int server) {
    RelayConnection* slot = &Connections[i];
    if (slot->connecting[server] != INVALID_SOCKET) {
        closesocket(slot->connecting[server]);
        slot->connecting[server] = INVALID_SOCKET;
    }
    CountFailedAttempt(Relay.statistics);
    RouteStep step = ServerFailed(&slot->route, server);
    if (step == RouteStartNext) {
        StartUpstream(i);
    } else if (step == RouteGiveUp) {
        CloseConnection(i);
    }
}

// Both directions ready for a new server: the client's bytes (kept, or
// still in its socket) go out from the start; nothing has come from the
// server yet.
static void ReadyForServer(RelayConnection* slot, int canMove) {
    slot->clientChunk.sent = 0;
    slot->clientChunk.ended = 0;
    slot->clientChunk.keep = canMove;
    char* bytes = slot->upstreamChunk.bytes;
    slot->upstreamChunk = RelayChunk();
    slot->upstreamChunk.bytes = bytes;
    slot->upstreamChunk.tentative = canMove;
}

void StartedServerConnected(int i, int server) {
    RelayConnection* slot = &Connections[i];
    ServerConnected(&slot->route, server, GetTickCount());
    slot->upstreamSocket = slot->connecting[server];
    slot->connecting[server] = INVALID_SOCKET;
    // The first to connect wins: the others are closed, and those that had
    // been connecting for the stagger time count as failed.
    for (int k = 0; k < RouteServerCount; ++k) {
        if (slot->connecting[k] == INVALID_SOCKET) continue;
        closesocket(slot->connecting[k]);
        slot->connecting[k] = INVALID_SOCKET;
        if (slot->route.attempts[k] == AttemptFailed) CountFailedAttempt(Relay.statistics);
    }
    int canMove = CanMove(&slot->route);
    ReadyForServer(slot, canMove);
    if (!canMove) CommitRoute(&slot->route);
    // The client's socket now reports all it has (its bytes, room to send).
    WSAEventSelect(slot->clientSocket, ClientSideEvents[i], SlotEventMask);
}

void ConnectedServerGone(int i) {
    RelayConnection* slot = &Connections[i];
    closesocket(slot->upstreamSocket);
    slot->upstreamSocket = INVALID_SOCKET;
    StartedServerFailed(i, slot->route.winner);
}

void FollowRoute(int i) {
    RelayConnection* slot = &Connections[i];
    if (slot->route.committed) return;
    if (!slot->upstreamChunk.receivedAny && slot->clientChunk.keep) return;
    CommitRoute(&slot->route);
    slot->clientChunk.keep = 0;
    slot->upstreamChunk.tentative = 0;
    if (!HasMoved(&slot->route)) return;
    const char* failed[RouteServerCount];
    int count = FailedServers(&slot->route, failed);
    EnterCriticalSection(&Relay.reportLock);
    ReportFailover(Relay.statistics, slot->route.servers[slot->route.winner], failed, count);
    LeaveCriticalSection(&Relay.reportLock);
}

DWORD WINAPI StaggerThread(LPVOID) {
    for (;;) {
        DWORD wait = INFINITE;
        RelayTicks now = GetTickCount();
        for (int i = 0; i < MaxConnections; ++i) {
            RelayConnection* slot = &Connections[i];
            if (InterlockedCompareExchange(&slot->staggering, 0, 0) == 0) continue;
            EnterCriticalSection(&slot->lock);
            if (slot->inUse && IsStaggerDue(&slot->route, now)) StartUpstream(i);
            RelayTicks due;
            if (slot->inUse && NextStaggerAt(&slot->route, &due)) {
                RelayTicks left = due - now;
                if (left > 0x7FFFFFFF) left = 0;  // due already
                if (left < wait) wait = left;
            } else {
                InterlockedExchange(&slot->staggering, 0);
            }
            LeaveCriticalSection(&slot->lock);
        }
        WaitForSingleObject(StaggerEvent, wait);
    }
}
