/*
 * Keeps each mapped port's fail-over candidates in step with the catalogue, and applies a relay's
 * fail-over news to the catalogue and the ports. CandidateWatch sits in the catalogue's observer
 * chain: it sets its stale flag on the changes that can alter candidates and forwards every call.
 * The window later calls RefreshPortCandidates, which re-reads each port's server from the
 * catalogue and republishes its candidates. FollowPortFailover marks the refused and failed
 * servers in the port's fail-over category, then switches the port to the server that served, with
 * candidates chosen after those marks.
 */
#include "port_candidates.h"

#include "../../shared/address_text.h"
#include "../catalogue/failover_candidates.h"
#include "port_checks.h"

// Stands in when next is null, so each forward below makes its call without a null check.
static CatalogueObserver NoObserver;

static CatalogueObserver* Next(CandidateWatch* watch) { return watch->next != nullptr ? watch->next : &NoObserver; }

void CandidateWatch::ServerInserted(int slot, int row) {
    stale = 1;
    Next(this)->ServerInserted(slot, row);
}

void CandidateWatch::ServerChanged(int slot, int row) {
    stale = 1;
    Next(this)->ServerChanged(slot, row);
}

void CandidateWatch::ServerListReset(int slot) {
    stale = 1;
    Next(this)->ServerListReset(slot);
}

void CandidateWatch::CategoryInserted(int index) {
    stale = 1;
    Next(this)->CategoryInserted(index);
}

void CandidateWatch::CategoryRemoved(int index) {
    stale = 1;
    Next(this)->CategoryRemoved(index);
}

// A renamed category leaves stale as it was; the change is only passed on.
void CandidateWatch::CategoryLabelChanged(int index) { Next(this)->CategoryLabelChanged(index); }

PortReach ReachOf(const MappedPort& port) { return ReachesServersAsProxy(port) ? ReachAsProxy : ReachPassThrough; }

std::vector<ProxyServer> CandidatesFor(const ProxyCatalogue* catalogue, const ProxyServer& server,
                                       int takesCandidates, PortReach reach) {
    // A port that takes no candidates gets an empty list, and the catalogue is not consulted.
    if (!takesCandidates) return std::vector<ProxyServer>();
    return ChooseFailoverCandidates(catalogue, server, reach);
}

ServerCandidates CandidatesOfServer(const ProxyCatalogue* catalogue, const ProxyServer& server) {
    // Both lists come from the same catalogue state, pass-through first, then as-proxy.
    return ServerCandidates{ChooseFailoverCandidates(catalogue, server, ReachPassThrough),
                            ChooseFailoverCandidates(catalogue, server, ReachAsProxy)};
}

static int FindInLists(const ProxyCatalogue* catalogue, const ProxyServer& server, int anyUser, ProxyServer* found) {
    for (const Category& category : catalogue->categories) {
        // A category whose slot is outside 0 to CategorySlotCount - 1 is skipped, so it never
        // indexes lists out of range.
        if (category.slot < 0 || category.slot >= CategorySlotCount) continue;
        const ServerList& list = catalogue->lists[category.slot];
        // With anyUser the address alone has to match; otherwise the address and the user name
        // must both match.
        int row = anyUser ? list.RowOfAddress(server.address.c_str())
                          : list.RowOfServer(server.address.c_str(), server.login.userName);
        if (row < 0) continue;
        *found = list.Row(row);
        return 1;
    }
    return 0;
}

int FindPortServer(const ProxyCatalogue* catalogue, const ProxyServer& server, ProxyServer* found) {
    if (FindInLists(catalogue, server, 0, found)) return 1;
    // The address-only search runs only when HasLogin finds no login, so a server with a user name
    // is never matched to another user's row.
    return !HasLogin(server.login) && FindInLists(catalogue, server, 1, found);
}

void RefreshPortCandidates(const ProxyCatalogue* catalogue, MappedPortList* ports, PortTableView table,
                           RelayHost* host) {
    for (int row = 0; row < (int)ports->rows.size(); ++row) {
        const MappedPort& port = ports->rows[row];
        ProxyServer current = port.server;
        // When no list holds the server, current stays the port's own record and the port keeps
        // that server.
        FindPortServer(catalogue, port.server, &current);
        // The reach follows the server's login as the catalogue holds it now.
        MappedPort reached = port;
        reached.server.login = current.login;
        // The copy keeps the port's row unchanged until SetPortServers compares the old values
        // with the new ones.
        std::vector<ProxyServer> candidates = CandidatesFor(catalogue, current, TakesCandidates(port), ReachOf(reached));
        SetPortServers(ports, row, current, candidates, table, host);
    }
}

// The row of the slot a relay's report means: one of the port's own
// servers with the address, or else the first row with it.
static int ReportedRow(const ServerList& list, const MappedPort& port, const char* address) {
    if (SameAddress(port.server.address.c_str(), address)) {
        int row = list.RowOfServer(address, port.server.login.userName);
        if (row >= 0) return row;
    }
    for (const ProxyServer& candidate : port.candidates) {
        if (!SameAddress(candidate.address.c_str(), address)) continue;
        int row = list.RowOfServer(address, candidate.login.userName);
        if (row >= 0) return row;
    }
    // When none of the port's own servers matches, any row with the address is taken; negative
    // when there is none.
    return list.RowOfAddress(address);
}

// The servers of the slot that refused their login (address and user
// name) are "Login refused", with the time; the rows marked.
static std::vector<int> MarkRefusals(ProxyCatalogue* catalogue, int slot, const FailoverNews& news,
                                     const CheckTime& now) {
    std::vector<int> marked;
    // Both bounds apply, so an oversized refusedCount does not index past news.refused.
    for (int i = 0; i < news.refusedCount && i < LoginRefusalSlots; ++i) {
        const RefusedLogin& refused = news.refused[i];
        int row = catalogue->lists[slot].RowOfServer(refused.server, refused.userName);
        // A refusal for a server that this slot does not hold is skipped.
        if (row < 0) continue;
        SetServerStatus(catalogue, slot, row, StatusLoginRefused);
        SetServerLastCheck(catalogue, slot, row, now);
        // The marked rows are returned so that the failed-server loop spares them.
        marked.push_back(row);
    }
    return marked;
}

static int Contains(const std::vector<int>& rows, int row) {
    for (int each : rows)
        if (each == row) return 1;
    return 0;
}

void FollowPortFailover(ProxyCatalogue* catalogue, MappedPortList* ports, int row, const FailoverNews& news,
                        const CheckTime& now, PortTableView table, RelayHost* host, HealthChecks* checks,
                        CheckClock clock) {
    // An out-of-range row is ignored.
    if (row < 0 || row >= (int)ports->rows.size()) return;
    const MappedPort& port = ports->rows[row];
    // Only the category that FailoverSlot picks for the port's current address is touched; with
    // none, nothing is marked and the port is not switched.
    int slot = FailoverSlot(catalogue, port.server.address.c_str());
    if (slot < 0) return;
    std::vector<int> refused = MarkRefusals(catalogue, slot, news, now);
    // The refusals are written even when the port has not moved; nothing else is written unless
    // this slot holds the served address.
    if (!news.moved || !catalogue->lists[slot].ContainsAddress(news.servedBy)) return;
    const ServerList& list = catalogue->lists[slot];
    int servedRow = ReportedRow(list, port, news.servedBy);
    // Whether the port is checked is decided once, before the loop.
    int checked = checks != nullptr && IsPortChecked(port);
    // The same double bound as for the refusals protects news.failed.
    for (int i = 0; i < news.failedCount && i < FailedServerSlots; ++i) {
        const char* failed = news.failed[i];
        // A server that failed for one connection and served a later one is alive.
        if (SameAddress(failed, news.servedBy)) continue;
        int failedRow = ReportedRow(list, port, failed);
        // One that refused its login lives: its login is wrong.
        if (failedRow < 0 || Contains(refused, failedRow)) continue;
        // For a checked port the health check decides the mark, so Dead is not written here.
        if (checked) {
            NoteFailedConnection(checks, CheckedKeyOf(list.Row(failedRow)), clock);
            continue;
        }
        SetServerStatus(catalogue, slot, failedRow, StatusDead);
        SetServerLastCheck(catalogue, slot, failedRow, now);
    }
    ProxyServer served = list.Row(servedRow);
    // A port already on the served server (same address and user name) is not switched; the marks
    // written above still stand.
    if (SameAddress(served.address.c_str(), port.server.address.c_str()) &&
        served.login.userName == port.server.login.userName)
        return;
    // The candidates of the new server, chosen after the marks: no server
    // just found dead, or refusing its login, among them.
    SwitchSelectedPorts(ports, std::vector<int>{row}, served, CandidatesOfServer(catalogue, served), table, host);
}
