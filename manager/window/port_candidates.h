// Where the catalogue and the mapped ports meet for fail-over: each port's
// candidates chosen from the catalogue and published to its relay, and a
// port that follows its relay's fail-over to another server.
#pragma once

#include <string>
#include <vector>

#include "../../shared/relay_statistics.h"
#include "../catalogue/failover_candidates.h"
#include "../catalogue/proxy_catalogue.h"
#include "../ports/health_checks.h"
#include "../ports/mapped_ports.h"

// Passes every change of the catalogue on to the next observer (the views)
// and notes those that may change a port's candidates: servers added,
// changed, removed or moved, categories added or removed. The window
// refreshes the candidates once the change is done (after a command, after
// a worker's call), so that a batch of verdicts costs one refresh.
struct CandidateWatch : public CatalogueObserver {
    CatalogueObserver* next = nullptr;
    int stale = 0;
    void ServerInserted(int slot, int row) override;
    void ServerChanged(int slot, int row) override;
    void ServerListReset(int slot) override;
    void CategoryInserted(int index) override;
    void CategoryRemoved(int index) override;
    void CategoryLabelChanged(int index) override;
};

// The port's reach as the candidates are chosen for it.
PortReach ReachOf(const MappedPort& port);

// The candidates of a port with this reach and current server: none for a
// port that takes none (takesCandidates 0, see TakesCandidates).
std::vector<ProxyServer> CandidatesFor(const ProxyCatalogue* catalogue, const ProxyServer& server,
                                       int takesCandidates, PortReach reach);

// The server's candidates for ports of either reach.
ServerCandidates CandidatesOfServer(const ProxyCatalogue* catalogue, const ProxyServer& server);

// The catalogue's row of a port's server: the first, in the category
// list's order, with its address (letter case ignored) and user name; for
// a server without a user name (as config.ini stored ports before they
// had one), the first with its address. 0 when no list holds it.
int FindPortServer(const ProxyCatalogue* catalogue, const ProxyServer& server, ProxyServer* found);

// Every row's current server as the catalogue holds it (type and login)
// and its candidates (for the rows that take them), chosen anew; a running
// relay is given them, and signalled, only where they changed.
void RefreshPortCandidates(const ProxyCatalogue* catalogue, MappedPortList* ports, PortTableView table,
                           RelayHost* host);

// The port of the row follows its relay's reports. In the category the
// candidates came from, the one that holds the port's current server, every
// server that refused its login (address and user name) is marked "Login
// refused", and every other server that failed for the moved connections
// is marked Dead (status and last check; the rows stay where they are);
// both leave the candidates. The port is switched to
// the server that served, as "Switch to this Server" switches it. News
// naming a server that category does not hold is not followed: the
// statistics come from another process, and the port goes only to servers
// the user keeps there. Where a list holds an address with several user
// names, the port's own servers (current and candidates) are the ones
// meant. With the health checks given, a port they check (IsPortChecked)
// marks no failed server Dead: each is handed to NoteFailedConnection at
// clock, and its check decides its mark; the refusals are marked as ever.
void FollowPortFailover(ProxyCatalogue* catalogue, MappedPortList* ports, int row, const FailoverNews& news,
                        const CheckTime& now, PortTableView table, RelayHost* host, HealthChecks* checks = nullptr,
                        CheckClock clock = 0);
