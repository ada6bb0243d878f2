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

std::vector<std::string> ChooseFailoverCandidates(const ProxyCatalogue* catalogue, const char* currentServer) {
    std::vector<std::string> chosen;
    int slot = FailoverSlot(catalogue, currentServer);
    if (slot < 0) return chosen;
    const ServerList& list = catalogue->lists[slot];
    // The port's applications speak the current server's protocol: a server
    // of the other type would take their bytes and answer nonsense, or wait.
    ServerType type = list.Row(list.RowOfAddress(currentServer)).type;
    // The best FailoverCandidateCount rows so far, in order: one pass over
    // the list, however long, and no sort of it.
    std::vector<int> best;
    for (int row = 0; row < list.Count(); ++row) {
        const ProxyServer& server = list.Row(row);
        if (server.status != StatusAlive || server.type != type || !FitsPortEntry(server.address.c_str())) continue;
        // The relay carries bytes only and cannot log in for the applications.
        if (HasLogin(server.login)) continue;
        if (SameAddress(server.address.c_str(), currentServer)) continue;
        auto place = std::upper_bound(best.begin(), best.end(), row, [&](int a, int b) {
            return Faster(list.Row(a).delay, list.Row(b).delay);
        });
        if (place - best.begin() >= FailoverCandidateCount) continue;
        best.insert(place, row);
        if ((int)best.size() > FailoverCandidateCount) best.pop_back();
    }
    // Rows without a login: a list holds each such address once.
    for (int row : best) chosen.push_back(list.Row(row).address);
    return chosen;
}
