#include "upstream_attempts_win32.h"

#include <cstring>

#include "../shared/address_text.h"
#include "../shared/relay_statistics.h"
#include "connection_slots_win32.h"
#include "lookup_threads_win32.h"
#include "proxy_connection_win32.h"
#include "relay_state_win32.h"
#include "socket_waiting_win32.h"
#include "upstream_server.h"

// Wakes the stagger thread when a slot starts to need it.
static HANDLE StaggerEvent;

// Whether the newest started server may get the next beside it: then the
// stagger thread watches the slot.
static void WatchStagger(int i) {
    RelayTicks due;
    if (!NextStaggerAt(&Connections[i].record.route, &due)) return;
    if (WatchForStagger(i)) SetEvent(StaggerEvent);
}

// Starts a non-blocking connect to the address; 0 when it failed at once.
static int ConnectServer(int i, int server, u_long address, int port) {
    if (address == 0) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return 0;
    if (!WatchSocket(i, s, SideInterest(PhaseUpstreamConnecting, UpstreamSide))) {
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
    Connections[i].record.connecting[server] = (RelaySocket)s;
    return 1;
}

// Begins the server: connects a dotted address at once, hands a name to a
// lookup thread. Returns 1 when it is under way, 0 when it failed at once.
static int BeginServer(int i, int server) {
    RelayConnection* slot = &Connections[i];
    const char* text = slot->record.route.servers[server];
    UpstreamServer parsed = ParseUpstreamServer(text);
    if (!parsed.usable) {
        NoteServerFailure(i, std::strcmp(text, NoServerText) == 0 ? ServerNoneSet : ServerNameNotFound);
        return 0;
    }
    unsigned char dotted[4];
    if (ReadDottedAddress(parsed.host, dotted)) {
        u_long address;
        CopyMemory(&address, dotted, sizeof address);
        if (ConnectServer(i, server, address, parsed.port)) return 1;
        NoteServerFailure(i, ServerRefused);
        return 0;
    }
    HostLookup lookup;
    lookup.slot = i;
    lookup.use = slot->use;
    lookup.server = server;
    lookup.port = parsed.port;
    CopyText(lookup.host, sizeof lookup.host, parsed.host);
    lookup.address = 0;
    if (LookUpHost(&lookup)) return 1;
    NoteServerFailure(i, ServerNameNotFound);
    return 0;
}

static void LookupAnswered(const HostLookup* lookup) {
    int i = lookup->slot;
    RelayConnection* slot = &Connections[i];
    EnterCriticalSection(&slot->lock);
    // Only the use that asked, and only while the server is still wanted.
    const RelayConnectionRecord* record = &slot->record;
    if (slot->inUse && slot->use == lookup->use && record->phase == PhaseUpstreamConnecting &&
        record->route.attempts[lookup->server] == AttemptStarted &&
        record->connecting[lookup->server] == NoRelaySocket) {
        if (!ConnectServer(i, lookup->server, lookup->address, lookup->port)) {
            NoteServerFailure(i, lookup->address == 0 ? ServerNameNotFound : ServerRefused);
            StartedServerFailed(i, lookup->server);
        }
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
    UpstreamRoute* route = &slot->record.route;
    for (;;) {
        int server = StartNextServer(route, GetTickCount());
        if (server < 0) {
            if (!AnyStarted(route)) NoServerLeft(i);
            return;
        }
        if (BeginServer(i, server)) {
            WatchStagger(i);
            return;
        }
        CountFailedAttempt(Relay.statistics);
        RouteStep step = ServerFailed(route, server);
        if (step == RouteWait) return;
        if (step == RouteGiveUp) {
            NoServerLeft(i);
            return;
        }
    }
}

void StartedServerFailed(int i, int server) {
    RelayConnectionRecord* record = &Connections[i].record;
    if (record->connecting[server] != NoRelaySocket) {
        closesocket((SOCKET)record->connecting[server]);
        record->connecting[server] = NoRelaySocket;
    }
    CountFailedAttempt(Relay.statistics);
    RouteStep step = ServerFailed(&record->route, server);
    if (step == RouteStartNext) {
        StartUpstream(i);
    } else if (step == RouteGiveUp) {
        NoServerLeft(i);
    }
}

int StartedServerConnected(int i, int server) {
    RelayConnectionRecord* record = &Connections[i].record;
    ServerConnected(&record->route, server, GetTickCount());
    record->sides[UpstreamSide].socket = record->connecting[server];
    record->connecting[server] = NoRelaySocket;
    // The first to connect wins: the others are closed, and those that had
    // been connecting for the stagger time count as failed.
    for (int k = 0; k < RouteServerCount; ++k) {
        if (record->connecting[k] == NoRelaySocket) continue;
        closesocket((SOCKET)record->connecting[k]);
        record->connecting[k] = NoRelaySocket;
        if (record->route.attempts[k] == AttemptFailed) CountFailedAttempt(Relay.statistics);
    }
    EnterPhase(record, PhaseAfterConnect(record->proxyMode));
    ReadyForServer(record);
    // A route that cannot move stays on its server at the connect; in proxy
    // mode the server has yet to open the way (StartRelaying tells it).
    if (record->route.committed && !record->proxyMode) NoteChoiceOfSlot(i, ChoiceConnectionCommitted);
    // The client's socket now reports all it has (its bytes, room to send).
    SOCKET client = (SOCKET)record->sides[ClientSide].socket;
    SOCKET upstream = (SOCKET)record->sides[UpstreamSide].socket;
    if (!WatchSocket(i, client, SideInterest(record->phase, ClientSide)) ||
        !WatchSocket(i, upstream, SideInterest(record->phase, UpstreamSide))) {
        CloseConnection(i);
        return 0;
    }
    if (record->phase == PhaseUpstreamHandshake) return BeginUpstreamHandshake(i);
    return 1;
}

void ConnectedServerGone(int i) {
    RelayConnectionRecord* record = &Connections[i].record;
    closesocket((SOCKET)record->sides[UpstreamSide].socket);
    record->sides[UpstreamSide].socket = NoRelaySocket;
    int server = record->route.winner;
    EnterPhase(record, PhaseUpstreamConnecting);
    StartedServerFailed(i, server);
}

void FollowRoute(int i) {
    if (ShouldStayOnServer(&Connections[i].record)) StayAndReport(i);
}

void StayAndReport(int i) {
    RelayConnectionRecord* record = &Connections[i].record;
    int reported = record->route.committed;  // a route committed before has been reported
    StayOnServer(record);
    NoteChoiceOfSlot(i, ChoiceConnectionCommitted);
    int served = ReportedServer(&record->choice, &record->route);
    if (reported || served < 0) return;
    const char* failed[RouteServerCount];
    int count = FailedServers(&record->route, failed);
    EnterCriticalSection(&Relay.reportLock);
    ReportFailover(Relay.statistics, record->route.servers[served], failed, count);
    LeaveCriticalSection(&Relay.reportLock);
}

// Wakes at the next stagger due, or when a slot starts to need it, and
// looks only at the slots watched for it.
DWORD WINAPI StaggerThread(LPVOID) {
    static int watched[MaxConnections];
    for (;;) {
        DWORD wait = INFINITE;
        RelayTicks now = GetTickCount();
        int count = SlotsWatchedForStagger(watched);
        for (int k = 0; k < count; ++k) {
            int i = watched[k];
            RelayConnection* slot = &Connections[i];
            EnterCriticalSection(&slot->lock);
            UpstreamRoute* route = &slot->record.route;
            if (slot->inUse && IsStaggerDue(route, now)) StartUpstream(i);
            RelayTicks due;
            if (slot->inUse && NextStaggerAt(route, &due)) {
                RelayTicks left = due - now;
                if (left > 0x7FFFFFFF) left = 0;  // due already
                if (left < wait) wait = left;
            } else {
                ForgetStagger(i);
            }
            LeaveCriticalSection(&slot->lock);
        }
        WaitForSingleObject(StaggerEvent, wait);
    }
}
