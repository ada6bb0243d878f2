// Process-wide state of a relay: its port, its kernel objects, the listening
// socket, the shared table, the port's current server and fail-over
// candidates, and its statistics.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "../shared/failover_list.h"
#include "../shared/port_servers.h"
#include "../shared/port_table.h"
#include "../shared/relay_statistics.h"
#include "login_failures.h"
#include "upstream_route.h"

struct RelayState {
    int port;
    HANDLE portEvent;
    HANDLE listenEvent;
    // The listening socket and the address it is bound to; replaced under
    // listenLock when the local-only flag changes.
    CRITICAL_SECTION listenLock;
    SOCKET listenSocket;
    int boundToLoopback;
    const SharedPortTable* table;
    volatile LONG localOnly;
    // The port's current server and its candidates, replaced together under
    // this lock: a new connection plans its route from one whole setting.
    CRITICAL_SECTION upstreamLock;
    char server[PortServerSize];
    FailoverCandidates candidates;
    // The port's mode, its login and its servers' protocols and logins, as
    // the manager published them; used only while servers.count is not 0
    // (a setting whose first server is the entry's server).
    PortServers servers;
    // Counters and fail-over reports for the manager; reports are written
    // under reportLock, one at a time.
    RelayStatistics* statistics;
    CRITICAL_SECTION reportLock;
    // The port servers mapping, opened read-only once the manager has made it.
    const void* serversView;
    // Wrong port logins of other computers, under loginLock.
    LoginFailures loginFailures;
    CRITICAL_SECTION loginLock;
};

extern RelayState Relay;

// The locks, no server ("None"), no candidates, and statistics that nobody
// reads until PublishStatistics gives the manager's view.
void InitRelayState();

// Counts into the named mapping of the port's statistics from now on; the
// counts so far stay with the private block.
void PublishStatistics(const char* portText);

// Sets the current server and candidates (the tests' way in).
void SetUpstreamServer(const char* server, const FailoverCandidates* candidates);

// The route of a new connection, from the current server and candidates.
void PlanNewRoute(UpstreamRoute* route);

// Whether the port is in proxy mode; if so, copies its setting and plans
// the route of a new connection from the setting's servers (the candidates
// only while fail-over is on), all from one whole setting.
int TakeProxySetting(PortServers* setting, UpstreamRoute* route);

// Copies the entry's server, its fail-over list, the port's servers (from
// the port servers mapping, opened here if it was not yet) and the
// local-only flag from the shared table.
void ReadPortEntry(int entryIndex);
