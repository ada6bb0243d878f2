#include "failover_candidates.h"

#include <algorithm>

#include "../../shared/address_text.h"
#include "../../shared/failover_list.h"

int FailoverSlot(const ProxyCatalogue* catalogue, const char* server) {
    for (const Category& category : catalogue->categories) {
        if (category.slot == DeadSlot || category.slot < 0 || category.slot >= CategorySlotCount) continue;
        if (catalogue->lists[category.slot].ContainsAddress(server)) return category.slot;
    }
    return -1;
}

// Servers with a delay come first, the faster the earlier; NoDelay sorts last.
static bool Faster(int a, int b) {
    if (a == NoDelay || b == NoDelay) return a != NoDelay && b == NoDelay;
    return a < b;
}

static int IsCurrent(const ProxyServer& server, const ProxyServer& current) {
    return SameAddress(server.address.c_str(), current.address.c_str()) &&
           server.login.userName == current.login.userName;
}

static int MayServe(const ProxyServer& server, const ProxyServer& current, ServerType type, PortReach reach) {
    if (server.status != StatusAlive || !FitsPortEntry(server.address.c_str())) return 0;
    // A login that cannot be read here would only be refused.
    if (!server.unreadPassword.empty()) return 0;
    if (reach == ReachAsProxy) return !IsCurrent(server, current);
    // Passed through, the port's applications speak the current server's
    // protocol: a server of the other type would take their bytes and
    // answer nonsense, or wait; and only the relay could log in.
    if (server.type != type || HasLogin(server.login)) return 0;
    return !SameAddress(server.address.c_str(), current.address.c_str());
}

std::vector<ProxyServer> ChooseFailoverCandidates(const ProxyCatalogue* catalogue, const ProxyServer& current,
                                                  PortReach reach) {
    std::vector<ProxyServer> chosen;
    int slot = FailoverSlot(catalogue, current.address.c_str());
    if (slot < 0) return chosen;
    const ServerList& list = catalogue->lists[slot];
    int currentRow = list.RowOfServer(current.address.c_str(), current.login.userName);
    if (currentRow < 0) currentRow = list.RowOfAddress(current.address.c_str());
    ServerType type = list.Row(currentRow).type;
    // The best FailoverCandidateCount rows so far, in order: one pass over
    // the list, however long, and no sort of it.
    std::vector<int> best;
    for (int row = 0; row < list.Count(); ++row) {
        if (!MayServe(list.Row(row), current, type, reach)) continue;
        auto place = std::upper_bound(best.begin(), best.end(), row, [&](int a, int b) {
            return Faster(list.Row(a).delay, list.Row(b).delay);
        });
        if (place - best.begin() >= FailoverCandidateCount) continue;
        best.insert(place, row);
        if ((int)best.size() > FailoverCandidateCount) best.pop_back();
    }
    for (int row : best) chosen.push_back(list.Row(row));
    return chosen;
}
