// Process-wide state of a relay: its port, its kernel objects, the listening
// socket, the shared table, the port's current server and fail-over
// candidates, and its statistics.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "../shared/failover_list.h"
#include "../shared/port_table.h"
#include "../shared/relay_statistics.h"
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
    // Counters and fail-over reports for the manager; reports are written
    // under reportLock, one at a time.
    RelayStatistics* statistics;
    CRITICAL_SECTION reportLock;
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

// Copies the entry's server, its fail-over list and the local-only flag
// from the shared table.
void ReadPortEntry(int entryIndex);
