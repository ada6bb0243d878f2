#include "port_candidates.h"

#include "../../shared/address_text.h"
#include "../catalogue/failover_candidates.h"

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

void CandidateWatch::CategoryLabelChanged(int index) { Next(this)->CategoryLabelChanged(index); }

std::vector<std::string> CandidatesFor(const ProxyCatalogue* catalogue, const char* server, int failover) {
    if (!failover) return std::vector<std::string>();
    return ChooseFailoverCandidates(catalogue, server);
}

void RefreshPortCandidates(const ProxyCatalogue* catalogue, MappedPortList* ports, PortTableView table,
                           RelayHost* host) {
    for (int row = 0; row < (int)ports->rows.size(); ++row) {
        const MappedPort& port = ports->rows[row];
        SetPortCandidates(ports, row, CandidatesFor(catalogue, port.server.c_str(), port.failover), table, host);
    }
}

void FollowPortFailover(ProxyCatalogue* catalogue, MappedPortList* ports, int row, const FailoverNews& news,
                        const CheckTime& now, PortTableView table, RelayHost* host) {
    if (row < 0 || row >= (int)ports->rows.size()) return;
    const MappedPort& port = ports->rows[row];
    int slot = FailoverSlot(catalogue, port.server.c_str());
    if (slot < 0 || !catalogue->lists[slot].ContainsAddress(news.servedBy)) return;
    for (int i = 0; i < news.failedCount && i < FailedServerSlots; ++i) {
        const char* failed = news.failed[i];
        // A server that failed for one connection and served a later one is alive.
        if (SameAddress(failed, news.servedBy)) continue;
        int failedRow = catalogue->lists[slot].RowOfAddress(failed);
        if (failedRow < 0) continue;
        SetServerStatus(catalogue, slot, failedRow, StatusDead);
        SetServerLastCheck(catalogue, slot, failedRow, now);
    }
    if (SameAddress(news.servedBy, port.server.c_str())) return;
    // The candidates of the new server, chosen after the marks: no server
    // just found dead among them.
    std::vector<std::string> candidates = CandidatesFor(catalogue, news.servedBy, port.failover);
    SwitchSelectedPorts(ports, std::vector<int>{row}, news.servedBy, candidates, table, host);
}
