// The contract's shared memory as another process may leave it: the
// fail-over lists in the table's reserved area, a relay's statistics and
// the port servers' table.
// Readers must keep every count in its bounds and every text terminated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shared/failover_list.h"
#include "shared/port_servers.h"
#include "shared/relay_statistics.h"

static void CheckTerminated(const char* text, size_t size) {
    if (std::memchr(text, '\0', size) == nullptr) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input fills the lists' area from its start, the rest stays zero.
    std::vector<char> mapping(SharedTableSize, 0);
    const size_t listBytes = PortEntryCount * sizeof(FailoverList);
    std::memcpy(mapping.data() + FailoverListsOffset, data, size < listBytes ? size : listBytes);
    for (int entry = 0; entry < PortEntryCount; ++entry) {
        FailoverCandidates candidates;
        const FailoverList* list = (const FailoverList*)(mapping.data() + FailoverListsOffset) + entry;
        int port = list->port;
        ReadFailoverList(mapping.data(), SharedTableSize, entry, port, &candidates);
        if (candidates.count < 0 || candidates.count > FailoverCandidateCount) __builtin_trap();
        for (int i = 0; i < candidates.count; ++i) CheckTerminated(candidates.servers[i], PortServerSize);
    }

    // The same bytes as a relay's statistics, started so that readers look in.
    RelayStatistics statistics;
    std::memset(&statistics, 0, sizeof statistics);
    std::memcpy(&statistics, data, size < sizeof statistics ? size : sizeof statistics);
    statistics.magic = StatisticsMagic;
    statistics.layout = StatisticsLayout;
    RelayCounters counters;
    ReadRelayCounters(&statistics, sizeof statistics, &counters);
    FailoverCursor cursor = {statistics.instance, size > 0 ? data[0] : 0u, size > 1 ? data[1] : 0u};
    FailoverNews news;
    ReadFailoverNews(&statistics, sizeof statistics, &cursor, &news);
    if (news.failedCount < 0 || news.failedCount > FailedServerSlots) __builtin_trap();
    CheckTerminated(news.servedBy, PortServerSize);
    for (int i = 0; i < news.failedCount; ++i) CheckTerminated(news.failed[i], PortServerSize);
    if (news.refusedCount < 0 || news.refusedCount > LoginRefusalSlots) __builtin_trap();
    for (int i = 0; i < news.refusedCount; ++i) {
        CheckTerminated(news.refused[i].server, PortServerSize);
        CheckTerminated(news.refused[i].userName, LoginTextSize);
    }

    // The same bytes as the port servers' table, started so that readers look in.
    std::vector<char> servers(PortServersMappingSize, 0);
    StartPortServersTable(servers.data(), PortServersMappingSize);
    const size_t serverBytes = PortServersMappingSize - offsetof(PortServersTable, lists);
    std::memcpy(servers.data() + offsetof(PortServersTable, lists), data, size < serverBytes ? size : serverBytes);
    for (int entry = 0; entry < PortEntryCount; ++entry) {
        const PortServersList* list = &((const PortServersTable*)servers.data())->lists[entry];
        PortServers setting;
        ReadPortServers(servers.data(), PortServersMappingSize, entry, list->port, &setting);
        if (setting.count < 0 || setting.count > RouteServerCount) __builtin_trap();
        CheckTerminated(setting.portLogin.userName, LoginTextSize);
        CheckTerminated(setting.portLogin.password, LoginTextSize);
        for (int i = 0; i < setting.count; ++i) {
            CheckTerminated(setting.servers[i].address, PortServerSize);
            CheckTerminated(setting.servers[i].login.userName, LoginTextSize);
            CheckTerminated(setting.servers[i].login.password, LoginTextSize);
        }
    }
    return 0;
}
