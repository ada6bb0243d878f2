// Where the health checks meet the mapped ports and the catalogue: which
// ports are checked and with which servers, the server record a check
// probes, the rows a check's verdict writes, and the move of a port whose
// choice is "Fastest". No Windows headers: the window thread drives these
// (manager/window/port_checks_win32), the tests call them directly.
#pragma once

#include <vector>

#include "../catalogue/proxy_catalogue.h"
#include "../ports/health_checks.h"
#include "../ports/mapped_ports.h"

// The ports with candidates are the ports checked (TakesCandidates).
int IsPortChecked(const MappedPort& port);
// The identity the checks know a server by: its address and user name.
CheckedServerKey CheckedKeyOf(const ProxyServer& server);
// What a port's checks cover: its current server (none for a port without
// one) and its candidates, in that order.
std::vector<CheckedServerKey> PortCheckServers(const MappedPort& port);

// What each port's plan was last set from, by port value, so that a sync
// sets only the plans whose port changed.
struct PortPlanInputs {
    int port = 0;
    int checked = 0;
    std::vector<CheckedServerKey> servers;
};
struct CheckPlanSync {
    std::vector<PortPlanInputs> last;
};

// Every row's plan set where its checked flag or servers changed since the
// last sync, the plans of ports no row has any more removed, and the
// servers a plan keeps beyond its port's list (those the checks marked
// Dead) forgotten once no category holds them (removed, or given another
// address or user name). 1 when any plan changed.
int SyncPortCheckPlans(HealthChecks* checks, CheckPlanSync* sync, const MappedPortList* ports,
                       const ProxyCatalogue* catalogue, CheckClock now);

// The record a check probes (address, type, login): the catalogue's row
// with the key's address and user name (the first in the category list's
// order), else a port's current server or candidate with it. 0 when none
// holds it.
int FindCheckedServer(const ProxyCatalogue* catalogue, const MappedPortList* ports, const CheckedServerKey& key,
                      ProxyServer* found);

// A check's verdict written where the server stands, in every category
// holding it (address, letter case ignored, and user name): status, delay
// and last check as a test's verdict leaves them (a delay only when a reply
// came), each row told to the view once. No row moves. VerdictNone writes
// nothing. Returns the rows written.
int WriteCheckVerdict(ProxyCatalogue* catalogue, const CheckedServerKey& key, CheckVerdict verdict, int delay,
                      const CheckTime& time);

// For a port whose choice is Fastest: 1 with the candidate it should move
// to (FastestServer over the smoothed delays of its current server and
// candidates), 0 while it keeps its server.
int FastestMove(const HealthChecks* checks, const MappedPort& port, ProxyServer* to);
