#include "relay_statistics_win32.h"

RelayStatistics* CreateRelayStatistics(const char* portText) {
    char name[KernelNameSize];
    PortStatisticsName(portText, name);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(RelayStatistics), name);
    if (mapping == nullptr) return nullptr;
    // Held by the relay until it ends; the system removes the mapping then.
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(RelayStatistics));
    if (view == nullptr) {
        CloseHandle(mapping);
        return nullptr;
    }
    RelayStatistics* statistics = (RelayStatistics*)view;
    StartStatistics(statistics, GetCurrentProcessId());
    return statistics;
}

int OpenRelayStatistics(const char* portText, StatisticsView* statistics) {
    statistics->mapping = nullptr;
    statistics->view = nullptr;
    statistics->size = 0;
    char name[KernelNameSize];
    PortStatisticsName(portText, name);
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (mapping == nullptr) return 0;
    // A mapping smaller than the block (not a relay of this build) cannot be
    // mapped at this size: no statistics.
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(RelayStatistics));
    if (view == nullptr) {
        CloseHandle(mapping);
        return 0;
    }
    statistics->mapping = mapping;
    statistics->view = view;
    statistics->size = sizeof(RelayStatistics);
    return 1;
}

void CloseRelayStatistics(StatisticsView* statistics) {
    if (statistics->view != nullptr) UnmapViewOfFile(statistics->view);
    if (statistics->mapping != nullptr) CloseHandle(statistics->mapping);
    statistics->mapping = nullptr;
    statistics->view = nullptr;
    statistics->size = 0;
}
