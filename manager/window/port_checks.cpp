/*
 * Connects the health checks, the mapped ports and the catalogue. SyncPortCheckPlans compares each
 * port's checked flag and server keys with what its plan was last set from in CheckPlanSync. It
 * sets or removes a plan only when they differ, and it forgets the servers a plan still keeps that
 * neither the port nor any category holds. FindCheckedServer and WriteCheckVerdict look up servers
 * by address and user name across the category lists in category order. FastestMove picks a
 * candidate from the smoothed delays.
 */
#include "port_checks.h"

#include "../ports/fastest_choice.h"

int IsPortChecked(const MappedPort& port) { return TakesCandidates(port); }

CheckedServerKey CheckedKeyOf(const ProxyServer& server) {
    return CheckedServerKey{server.address, server.login.userName};
}

std::vector<CheckedServerKey> PortCheckServers(const MappedPort& port) {
    std::vector<CheckedServerKey> servers;
    // A port whose server is NoServerText or empty adds no current key, so its list holds only its
    // candidates.
    if (port.server.address != NoServerText && !port.server.address.empty())
        servers.push_back(CheckedKeyOf(port.server));
    for (const ProxyServer& candidate : port.candidates) servers.push_back(CheckedKeyOf(candidate));
    return servers;
}

static int SameKeys(const std::vector<CheckedServerKey>& a, const std::vector<CheckedServerKey>& b) {
    // Compares the strings exactly and in order, so the same keys in another order count as a
    // change and reset the plan.
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].address != b[i].address || a[i].userName != b[i].userName) return 0;
    return 1;
}

static int HoldsKey(const std::vector<CheckedServerKey>& servers, const CheckedServerKey& key) {
    for (const CheckedServerKey& server : servers)
        if (SameCheckedServer(server, key)) return 1;
    return 0;
}

static int CatalogueHolds(const ProxyCatalogue* catalogue, const CheckedServerKey& key) {
    for (const Category& category : catalogue->categories) {
        if (category.slot < 0 || category.slot >= CategorySlotCount) continue;
        if (catalogue->lists[category.slot].RowOfServer(key.address.c_str(), key.userName) >= 0) return 1;
    }
    return 0;
}

// The servers the port's plan keeps beyond its list that no category holds.
static std::vector<CheckedServerKey> GoneServers(const HealthChecks* checks, const PortPlanInputs& inputs,
                                                 const ProxyCatalogue* catalogue) {
    std::vector<CheckedServerKey> gone;
    for (const PortCheckPlan& plan : checks->ports) {
        // Every plan with this port value is scanned, not only the first.
        if (plan.port != inputs.port) continue;
        for (const CheckedServerKey& key : plan.servers)
            if (!HoldsKey(inputs.servers, key) && !CatalogueHolds(catalogue, key)) gone.push_back(key);
    }
    return gone;
}

static PortPlanInputs* InputsOf(CheckPlanSync* sync, int port) {
    for (PortPlanInputs& inputs : sync->last)
        if (inputs.port == port) return &inputs;
    return nullptr;
}

int SyncPortCheckPlans(HealthChecks* checks, CheckPlanSync* sync, const MappedPortList* ports,
                       const ProxyCatalogue* catalogue, CheckClock now) {
    int changed = 0;
    std::vector<PortPlanInputs> kept;
    for (const MappedPort& port : ports->rows) {
        PortPlanInputs inputs;
        inputs.port = PortValue(port);
        inputs.checked = IsPortChecked(port);
        inputs.servers = PortCheckServers(port);
        // Two rows of one value: the first is the port the relay runs for.
        int seen = 0;
        // Only the first row with a port value is synced; a later duplicate is skipped entirely,
        // for its plan and for the forgetting alike.
        for (const PortPlanInputs& each : kept) seen = seen || each.port == inputs.port;
        if (seen) continue;
        const PortPlanInputs* last = InputsOf(sync, inputs.port);
        // A port seen for the first time, or whose flag or keys differ, gets its plan set at now;
        // an unchanged port keeps its plan as it was.
        if (last == nullptr || last->checked != inputs.checked || !SameKeys(last->servers, inputs.servers)) {
            SetPortCheckPlan(checks, inputs.port, inputs.checked, inputs.servers, now);
            changed = 1;
        }
        // Gone servers are looked for on every sync, even for an unchanged plan, because a
        // catalogue edit alone can leave a kept server unheld.
        for (const CheckedServerKey& key : GoneServers(checks, inputs, catalogue)) {
            ForgetCheckedServer(checks, key);
            changed = 1;
        }
        kept.push_back(inputs);
    }
    // Ports whose value no row has any more lose their plan: if the last sync had 8080 and 8081
    // and the rows now hold only 8080, the plan for 8081 is removed.
    for (const PortPlanInputs& last : sync->last) {
        int stays = 0;
        for (const PortPlanInputs& each : kept) stays = stays || each.port == last.port;
        if (stays) continue;
        RemovePortCheckPlan(checks, last.port);
        changed = 1;
    }
    // The record is replaced by this sync's inputs, so the next sync compares against them.
    sync->last = kept;
    return changed;
}

int FindCheckedServer(const ProxyCatalogue* catalogue, const MappedPortList* ports, const CheckedServerKey& key,
                      ProxyServer* found) {
    // The catalogue is searched first, so its record wins over a port's copy of the same server.
    for (const Category& category : catalogue->categories) {
        if (category.slot < 0 || category.slot >= CategorySlotCount) continue;
        const ServerList& list = catalogue->lists[category.slot];
        int row = list.RowOfServer(key.address.c_str(), key.userName);
        if (row < 0) continue;
        *found = list.Row(row);
        return 1;
    }
    // The ports' own records are used only when no category holds the key: row by row, the current
    // server before the candidates.
    for (const MappedPort& port : ports->rows) {
        if (SameCheckedServer(CheckedKeyOf(port.server), key)) {
            *found = port.server;
            return 1;
        }
        for (const ProxyServer& candidate : port.candidates) {
            if (!SameCheckedServer(CheckedKeyOf(candidate), key)) continue;
            *found = candidate;
            return 1;
        }
    }
    return 0;
}

static ServerStatus StatusOfVerdict(CheckVerdict verdict) {
    switch (verdict) {
    case VerdictMarkAlive: return StatusAlive;
    case VerdictMarkLoginRefused: return StatusLoginRefused;
    // Every verdict other than MarkAlive and MarkLoginRefused maps to Dead; WriteCheckVerdict
    // returns before VerdictNone gets here.
    default: return StatusDead;
    }
}

int WriteCheckVerdict(ProxyCatalogue* catalogue, const CheckedServerKey& key, CheckVerdict verdict, int delay,
                      const CheckTime& time) {
    if (verdict == VerdictNone) return 0;
    int written = 0;
    // Every category that holds the key is written, not only the first: a server in two categories
    // gives 2.
    for (const Category& category : catalogue->categories) {
        if (category.slot < 0 || category.slot >= CategorySlotCount) continue;
        int row = catalogue->lists[category.slot].RowOfServer(key.address.c_str(), key.userName);
        if (row < 0) continue;
        SetServerCheck(catalogue, category.slot, row, StatusOfVerdict(verdict), delay, time);
        ++written;
    }
    return written;
}

int FastestMove(const HealthChecks* checks, const MappedPort& port, ProxyServer* to) {
    // Only a port whose choice is Fastest and that has a server can move.
    if (port.choice != ChoiceFastest || port.server.address == NoServerText) return 0;
    std::vector<int> delays;
    // Index 0 is the current server and index i is candidate i - 1, so if FastestServer returns 2
    // the port moves to candidates[1].
    delays.push_back(SmoothedDelay(checks, CheckedKeyOf(port.server)));
    for (const ProxyServer& candidate : port.candidates) delays.push_back(SmoothedDelay(checks, CheckedKeyOf(candidate)));
    int chosen = FastestServer(delays, 0);
    // A result of 0 (the current server) or less means the port keeps its server.
    if (chosen <= 0) return 0;
    *to = port.candidates[chosen - 1];
    return 1;
}
