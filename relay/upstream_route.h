// The servers one client connection may be carried to, and how far it has
// come among them: the port's current server first and, when the port's
// fail-over is on, its candidates in the manager's order. A server has failed
// for the connection when its name does not resolve, its connect is refused
// or unreachable, its connect has not completed after StaggerMilliseconds
// (the next server is then started beside it; the first to connect wins), or
// it closes or resets the connection before its first byte. The connection
// then goes on with the next server; once a server has sent a byte, or the
// client has sent more than the relay keeps, it stays on its server for good.
#pragma once

#include "../shared/failover_list.h"
#include "half_close.h"

// How long a connect may take before the next server is started beside it.
const RelayTicks StaggerMilliseconds = 3000;

enum ServerAttempt {
    AttemptNotStarted,
    AttemptStarted,    // its name is being looked up, or its connect is under way
    AttemptConnected,  // the connection runs on it
    AttemptFailed,     // it failed for this connection
    AttemptDropped     // another server connected first, within its stagger time
};

struct UpstreamRoute {
    int count;  // servers in the route, 1 to RouteServerCount
    char servers[RouteServerCount][PortServerSize];
    int attempts[RouteServerCount];  // ServerAttempt of each server
    RelayTicks startedAt[RouteServerCount];
    int next;       // the next server to start
    int newest;     // the server started last; -1 before the first
    int winner;     // the server the connection is on; -1 while none is
    int committed;  // the connection stays on the winner for good
};

enum RouteStep {
    RouteWait,       // other servers are still connecting
    RouteStartNext,  // start the next server (StartNextServer)
    RouteGiveUp      // no server is left: close the client
};

// The route of a new connection: the current server, then (when the
// candidates are on) each candidate not already in the route, empty texts
// left out.
void PlanRoute(UpstreamRoute* route, const char* current, const FailoverCandidates* candidates);

// Whether the connection may still move to another server: there is more
// than one server and the connection has not stayed for good.
int CanMove(const UpstreamRoute* route);

// Marks the next server started at now and returns its index; -1 when every
// server has been started.
int StartNextServer(UpstreamRoute* route, RelayTicks now);

// A server failed for the connection (a started one, or the winner before
// its first byte). The newest server's failure starts the next one at once;
// an older one's leaves the newest its chance.
RouteStep ServerFailed(UpstreamRoute* route, int server);

// A started server has connected: it wins. Every other started server is
// to be closed; those that had been connecting for StaggerMilliseconds count
// as failed, the others as dropped.
void ServerConnected(UpstreamRoute* route, int server, RelayTicks now);

// The connection stays on its winner for good.
void CommitRoute(UpstreamRoute* route);

// When the next server is due beside the newest one that is still
// connecting: returns 1 and sets due, or 0 when none is due (no server left,
// one has connected, or nothing is connecting).
int NextStaggerAt(const UpstreamRoute* route, RelayTicks* due);

// Whether the next server is due at now.
int IsStaggerDue(const UpstreamRoute* route, RelayTicks now);

// Whether the connection has stayed for good on another server than the
// port's current one when it came.
int HasMoved(const UpstreamRoute* route);

// The servers that failed for the connection, in route order; returns how many.
int FailedServers(const UpstreamRoute* route, const char* failed[RouteServerCount]);
