// The contract's shared memory as another process may leave it: the
// fail-over lists in the table's reserved area and a relay's statistics.
// Readers must keep every count in its bounds and every text terminated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shared/failover_list.h"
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
    FailoverCursor cursor = {statistics.instance, size > 0 ? data[0] : 0u};
    FailoverNews news;
    ReadFailoverNews(&statistics, sizeof statistics, &cursor, &news);
    if (news.failedCount < 0 || news.failedCount > FailedServerSlots) __builtin_trap();
    CheckTerminated(news.servedBy, PortServerSize);
    for (int i = 0; i < news.failedCount; ++i) CheckTerminated(news.failed[i], PortServerSize);
    return 0;
}
