#include "relay_state_win32.h"

#include "../shared/address_text.h"
#include "../shared/relay_statistics_win32.h"

RelayState Relay;

// Where the counting goes when the named mapping cannot be had.
static RelayStatistics PrivateStatistics;

void InitRelayState() {
    InitializeCriticalSection(&Relay.listenLock);
    InitializeCriticalSection(&Relay.upstreamLock);
    InitializeCriticalSection(&Relay.reportLock);
    Relay.listenSocket = INVALID_SOCKET;
    CopyText(Relay.server, PortServerSize, NoServerText);
    ClearCandidates(&Relay.candidates);
    StartStatistics(&PrivateStatistics, GetCurrentProcessId());
    Relay.statistics = &PrivateStatistics;
}

void PublishStatistics(const char* portText) {
    RelayStatistics* shared = CreateRelayStatistics(portText);
    if (shared != nullptr) Relay.statistics = shared;
}

void SetUpstreamServer(const char* server, const FailoverCandidates* candidates) {
    EnterCriticalSection(&Relay.upstreamLock);
    CopyText(Relay.server, PortServerSize, server);
    Relay.candidates = *candidates;
    LeaveCriticalSection(&Relay.upstreamLock);
}

void PlanNewRoute(UpstreamRoute* route) {
    EnterCriticalSection(&Relay.upstreamLock);
    PlanRoute(route, Relay.server, &Relay.candidates);
    LeaveCriticalSection(&Relay.upstreamLock);
}

void ReadPortEntry(int entryIndex) {
    char server[PortServerSize];
    ReadEntryServer(&Relay.table->ports[entryIndex], server, sizeof server);
    FailoverCandidates candidates;
    ReadFailoverList(Relay.table, SharedTableSize, entryIndex, Relay.port, &candidates);
    SetUpstreamServer(server, &candidates);
    InterlockedExchange(&Relay.localOnly, Relay.table->localOnly != 0 ? 1 : 0);
}
