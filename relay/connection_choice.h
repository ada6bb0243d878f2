// What one connection keeps of its port's server choice: how its route was
// chosen, so that the choice hears how the connection fared (which servers
// failed it, which one served it, when it ended) and the manager hears only
// what is news. A rotating or per-site port carries connections on other
// servers than the entry's current one by design: that is no fail-over, and
// must not move the port; only servers that failed are news.
#pragma once

#include "server_choice.h"
#include "upstream_route.h"

struct ConnectionChoice {
    int choice;          // ServerChoice the route was planned by; ChoiceStay: nothing is noted
    int current;         // the route's index of the entry's current server; -1 when it is not in the route
    int siteOpen;        // chosen for a host with "Same server per site": its end is still to be noted
    int outcomeNoted;    // the failed servers (and the one that served) have been noted
};

// Stay: the route is the port's current server and its candidates, and
// nothing is noted.
void ClearConnectionChoice(ConnectionChoice* connection);

// Plans the route of a new connection to host (null or empty when the relay
// does not know it) by the state's choice: the chosen server first, the
// others in the port's order, those that failed lately last. Returns 0,
// leaving the route and the connection alone, when the choice is Stay or
// there is no state or no server: the caller plans the route as for Stay.
int PlanChosenRoute(UpstreamRoute* route, ConnectionChoice* connection, ServerChoiceState* state,
                    const ChoiceServers* servers, const char* host, RelayTicks now);

// The route's servers as the choice knows them (index k is the route's
// k-th), each with the user name the setting gives its address ("" without a
// setting or when the setting does not name it). The texts are the route's
// and the setting's.
void ChoiceServersOfRoute(ChoiceServers* servers, const UpstreamRoute* route, const PortServers* setting);

enum ChoiceMoment {
    ChoiceConnectionCommitted,  // the connection stays on its server for good
    ChoiceConnectionEnded       // the connection closes, on a server or on none
};

// What the choice is to be told: route indices.
struct ChoiceNotes {
    int failedCount;
    int failed[RouteServerCount];
    int served;     // -1: none
    int siteEnded;  // NoteSiteConnectionEnded for the connection's host
};

// What to tell the choice at the moment, each thing once over the
// connection's life: at its commit the servers that failed it and its
// server; at its end those (when no commit told them) and the end of its
// site. Nothing for a connection planned as Stay.
void TakeChoiceNotes(ConnectionChoice* connection, const UpstreamRoute* route, ChoiceMoment moment,
                     ChoiceNotes* notes);

// Tells the state (the caller holds its lock). servers as
// ChoiceServersOfRoute gave them for the connection's route.
void ApplyChoiceNotes(ServerChoiceState* state, const ChoiceServers* servers, const ChoiceNotes* notes,
                      const char* host, RelayTicks now);

// For a connection that has just stayed for good: the route's index of the
// server the manager is told served it, or -1 when it is no news. Stay and
// Fastest: the server it stayed on, when that is not the current one (the
// port follows it). Rotate and per site: nothing unless a server failed it;
// then the entry's current server, so that the manager marks the failed
// ones and keeps the port where it is, unless the current server is among
// them: then the one it stayed on, which the port follows as in fail-over.
int ReportedServer(const ConnectionChoice* connection, const UpstreamRoute* route);
