/*
 * Tracks one client connection's servers and how far it has come among them. PlanRoute builds the
 * list, StartNextServer starts servers in order, ServerFailed and ServerConnected record results
 * and tell the caller what to do next, NextStaggerAt and IsStaggerDue time the next start, and
 * CommitRoute ends moving. All of these calls share the indices next, newest and winner, and
 * PlanRoute must run first because it sets them.
 */
#include "upstream_route.h"

#include <cstring>

#include "../shared/address_text.h"

// Differences of the wrapping clock from half its range on are times before
// the start, not 24 days after it.
static const RelayTicks LatestElapsed = 0x7FFFFFFF;

static int IsInRoute(const UpstreamRoute* route, const char* server) {
    for (int i = 0; i < route->count; ++i) {
        if (SameAddress(route->servers[i], server)) return 1;
    }
    return 0;
}

static void AddServer(UpstreamRoute* route, const char* server) {
    CopyText(route->servers[route->count], PortServerSize, server);
    route->attempts[route->count] = AttemptNotStarted;
    route->startedAt[route->count] = 0;
    ++route->count;
}

void PlanRoute(UpstreamRoute* route, const char* current, const FailoverCandidates* candidates) {
    // Zeroing sets next and committed to 0 and each attempt to AttemptNotStarted; newest and
    // winner then get -1 because 0 is a real index.
    std::memset(route, 0, sizeof *route);
    route->newest = -1;
    route->winner = -1;
    AddServer(route, current);
    if (!candidates->enabled) return;
    // A count above the limit is cut; a count of zero or below adds nothing.
    int count = candidates->count < FailoverCandidateCount ? candidates->count : FailoverCandidateCount;
    for (int i = 0; i < count; ++i) {
        const char* server = candidates->servers[i];
        // Example: current "a:1" and candidates "A:1", "", "b:2" give the route a:1, b:2.
        if (server[0] != '\0' && !IsInRoute(route, server)) AddServer(route, server);
    }
}

int CanMove(const UpstreamRoute* route) { return route->count > 1 && !route->committed; }

int StartNextServer(UpstreamRoute* route, RelayTicks now) {
    if (route->next >= route->count) return -1;
    int server = route->next++;
    route->attempts[server] = AttemptStarted;
    route->startedAt[server] = now;
    route->newest = server;
    return server;
}

static int AnyStarted(const UpstreamRoute* route) {
    for (int i = 0; i < route->count; ++i) {
        if (route->attempts[i] == AttemptStarted) return 1;
    }
    return 0;
}

RouteStep ServerFailed(UpstreamRoute* route, int server) {
    route->attempts[server] = AttemptFailed;
    if (server == route->winner) route->winner = -1;
    if (route->winner >= 0 || route->committed) return RouteWait;
    int left = route->next < route->count;
    // Example: servers 0 and 1 are started and 1 is newest. If 0 fails, it waits for 1. If 1 fails
    // with 2 left, 2 starts. If 0 fails after 1 has failed, 2 starts, since nothing is connecting.
    if (left && (server == route->newest || !AnyStarted(route))) return RouteStartNext;
    if (AnyStarted(route)) return RouteWait;
    return RouteGiveUp;
}

static RelayTicks Elapsed(RelayTicks since, RelayTicks now) {
    RelayTicks elapsed = now - since;
    return elapsed <= LatestElapsed ? elapsed : 0;
}

void ServerConnected(UpstreamRoute* route, int server, RelayTicks now) {
    route->winner = server;
    route->attempts[server] = AttemptConnected;
    for (int i = 0; i < route->count; ++i) {
        if (i == server || route->attempts[i] != AttemptStarted) continue;
        // Example: with a connect at 4500, a server started at 1000 has waited 3500 and counts as
        // failed; one started at 3000 has waited only 1500 and counts as dropped.
        int stalled = Elapsed(route->startedAt[i], now) >= StaggerMilliseconds;
        route->attempts[i] = stalled ? AttemptFailed : AttemptDropped;
    }
}

void CommitRoute(UpstreamRoute* route) { route->committed = 1; }

int NextStaggerAt(const UpstreamRoute* route, RelayTicks* due) {
    if (route->committed || route->winner >= 0 || route->newest < 0) return 0;
    if (route->next >= route->count || route->attempts[route->newest] != AttemptStarted) return 0;
    *due = route->startedAt[route->newest] + StaggerMilliseconds;
    return 1;
}

int IsStaggerDue(const UpstreamRoute* route, RelayTicks now) {
    RelayTicks due;
    if (!NextStaggerAt(route, &due)) return 0;
    return Elapsed(route->startedAt[route->newest], now) >= StaggerMilliseconds;
}

// Index 0 is the port's current server, so a winner above 0 is a candidate.
int HasMoved(const UpstreamRoute* route) { return route->committed && route->winner > 0; }

// Dropped servers are not listed; the pointers lead into route->servers.
int FailedServers(const UpstreamRoute* route, const char* failed[RouteServerCount]) {
    int count = 0;
    for (int i = 0; i < route->count; ++i) {
        if (route->attempts[i] == AttemptFailed) failed[count++] = route->servers[i];
    }
    return count;
}
