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
#include "connection_choice.h"
#include "login_failures.h"
#include "relay_connection.h"
#include "server_choice.h"
#include "upstream_route.h"

// One whole setting of the port's servers, shared by the connections that
// came while it was the port's: each holds a reference, and the last to let
// go frees it (its passwords wiped), so that a connection costs no copy of
// the logins.
struct ServersSetting {
    volatile LONG references;
    PortServers setting;
};

// Lets go of a reference taken with TakeProxySetting; null is fine.
void ReleaseServersSetting(ServersSetting* servers);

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
    // the manager published them; null while there is none (or its first
    // server is not the entry's server): bytes then pass through.
    struct ServersSetting* servers;
    // How the port picks each new connection's server (its choice, its
    // turn, its sites: about 100 KB, on the heap), set from the port's
    // servers list on each signal; null when it could not be had (Stay).
    ServerChoiceState* choice;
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

// The route of a new connection, from the current server and candidates,
// in the order the port's choice gives (a pass-through port knows no host:
// "Same server per site" orders as Stay there).
void PlanNewRoute(UpstreamRoute* route, ConnectionChoice* choice);

// When the port is in proxy mode: a reference to its setting, and the
// route of a new connection planned from the setting's servers (the
// candidates only while fail-over is on). Null when bytes pass through.
ServersSetting* TakeProxySetting(UpstreamRoute* route);

// Once a proxy-mode connection's client has named its host: the route
// planned again from the connection's setting in the order the port's
// choice gives for the host. A Stay port's route stays as it was planned.
void ChooseProxyRoute(UpstreamRoute* route, ConnectionChoice* choice, const PortServers* setting,
                      const char* host);

// Tells the port's choice how the connection fared at the moment (see
// TakeChoiceNotes); setting (the connection's, null for pass-through) gives
// its servers' user names, host its destination (null when not known).
void NoteConnectionChoice(RelayConnectionRecord* record, const PortServers* setting, const char* host,
                          ChoiceMoment moment);

// Copies the entry's server, its fail-over list, the port's servers (from
// the port servers mapping, opened here if it was not yet) and the
// local-only flag from the shared table.
void ReadPortEntry(int entryIndex);
