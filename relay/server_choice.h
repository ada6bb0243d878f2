// How the relay picks the server of each new connection of its port: the
// order in which the connection tries the port's servers. "Stay" and
// "Fastest" try the current server first (the manager makes the fastest one
// current); "Rotate" gives each new connection the next server in turn;
// "Same server per site" keeps each destination host on its server for
// SiteKeepMilliseconds after its last connection and spreads new hosts over
// the servers in turn. In every choice the chosen server comes first and the
// others follow in the port's order, so that a failed server is passed over
// as in fail-over; servers that failed a connection within
// FailedSkipMilliseconds are not chosen and go last.
//
// Servers are known by their identity (address, host without regard to
// case, and user name), so that the state outlives a new list from the
// manager: a host whose server has left the list gets a new one. The state
// is one per port; the caller keeps it behind one lock.
#pragma once

#include <cstdint>

#include "../shared/failover_list.h"
#include "../shared/port_servers.h"
#include "../shared/server_choice_kind.h"
#include "half_close.h"

// The destination hosts remembered at once; when all are taken, the host
// whose last connection is oldest is forgotten.
const int SiteMapSize = 4096;
const RelayTicks SiteKeepMilliseconds = 10 * 60 * 1000;
// How long a server that failed a connection is passed over when choosing:
// until then the manager has checked it and published a new list.
const RelayTicks FailedSkipMilliseconds = 2 * 60 * 1000;

// The port's servers as the choice sees them: index 0 is the current server,
// the rest the candidates in the manager's order. The texts are the caller's
// and must live while the list is used.
struct ChoiceServers {
    int count;
    const char* address[RouteServerCount];
    const char* userName[RouteServerCount];  // "" for none
};

// The current server and, when the list is on, each candidate not already
// among them (empty texts left out), as PlanRoute takes them.
void ChoiceServersOfCandidates(ChoiceServers* servers, const char* current, const FailoverCandidates* candidates);
// The servers of a port's setting, each with its user name.
void ChoiceServersOfPortServers(ChoiceServers* servers, const PortServers* setting);

struct SiteEntry {
    uint64_t host;    // the host's identity (its name without regard to case); 0: a free entry
    uint64_t server;  // the identity of its server
    RelayTicks lastUsed;  // the start or end of its last connection
    int32_t open;         // its connections chosen and not yet ended: it is kept meanwhile
};

struct LatelyFailedServer {
    uint64_t server;  // 0: a free entry
    RelayTicks at;
};

struct ServerChoiceState {
    int choice;     // ServerChoice
    uint32_t turn;  // the next server in turn, modulo the servers' count
    LatelyFailedServer failed[RouteServerCount];
    int siteCount;  // entries of sites in use or used once
    SiteEntry sites[SiteMapSize];
};

// Empty, with the choice (an unknown value is Stay).
void InitServerChoice(ServerChoiceState* state, int choice);
// A new choice for the port: the turn and the remembered hosts are kept.
void SetServerChoice(ServerChoiceState* state, int choice);

// The order in which a new connection to host (its destination's name or
// address as the client gave it; null or empty when the relay does not know
// it) tries the servers: indices into servers, the chosen one first, each
// server once. Returns how many (servers->count; 0 without servers).
// "Same server per site" without a host orders as "Stay". With a host, the
// connection counts as open until NoteSiteConnectionEnded: the host keeps
// its server while it has open connections and SiteKeepMilliseconds after
// the last one ends.
int ChooseServerOrder(ServerChoiceState* state, const ChoiceServers* servers, const char* host, RelayTicks now,
                      int order[RouteServerCount]);

// The server at index failed a connection at now: it is passed over for
// FailedSkipMilliseconds, or until it serves one.
void NoteChoiceServerFailed(ServerChoiceState* state, const ChoiceServers* servers, int index, RelayTicks now);
// The server at index carries a connection to host: it is no longer passed
// over, and with "Same server per site" the host keeps this server (a host
// whose server failed stays on the one that took over).
void NoteChoiceServerServed(ServerChoiceState* state, const ChoiceServers* servers, int index, const char* host,
                            RelayTicks now);
// A connection to host ended at now (whether or not any server took it):
// once none is open, its server is kept for SiteKeepMilliseconds from now.
void NoteSiteConnectionEnded(ServerChoiceState* state, const char* host, RelayTicks now);

// The route's texts in the chosen order, for PlanRoute: first gets the
// chosen server, rest the others (on). order and count as ChooseServerOrder
// gave them for servers.
void ArrangeCandidates(const ChoiceServers* servers, const int order[RouteServerCount], int count,
                       char first[PortServerSize], FailoverCandidates* rest);
// A port's setting in the chosen order: the chosen server first, then the
// others, each with its protocol and login; the port's mode and login as
// they are. order and count as ChooseServerOrder gave them for the setting's
// servers (ChoiceServersOfPortServers).
void ArrangePortServers(const PortServers* setting, const int order[RouteServerCount], int count, PortServers* out);
