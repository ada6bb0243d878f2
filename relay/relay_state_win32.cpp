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
    InitializeCriticalSection(&Relay.loginLock);
    ClearLoginFailures(&Relay.loginFailures);
    ClearPortServers(&Relay.servers);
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

int TakeProxySetting(PortServers* setting, UpstreamRoute* route) {
    EnterCriticalSection(&Relay.upstreamLock);
    const PortServers* servers = &Relay.servers;
    int proxyMode = servers->count > 0 && (servers->proxyMode != 0 || HasSharedLogin(&servers->servers[0].login));
    if (proxyMode) {
        *setting = *servers;
        FailoverCandidates candidates;
        ClearCandidates(&candidates);
        candidates.enabled = Relay.candidates.enabled;
        for (int k = 1; k < servers->count && candidates.count < FailoverCandidateCount; ++k) {
            CopyText(candidates.servers[candidates.count++], PortServerSize, servers->servers[k].address);
        }
        PlanRoute(route, servers->servers[0].address, &candidates);
    }
    LeaveCriticalSection(&Relay.upstreamLock);
    return proxyMode;
}

// The manager may make the mapping after the relay started: tried again on
// each signal until it is there.
static void OpenPortServers() {
    if (Relay.serversView != nullptr) return;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, PortServersMappingName);
    if (mapping == nullptr) return;
    // A mapping smaller than the table gives no view.
    Relay.serversView = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, PortServersMappingSize);
    CloseHandle(mapping);
}

// The port's servers when the manager's list for the entry starts with the
// entry's server; else an empty setting (bytes pass through).
static void ReadServersSetting(int entryIndex, const char* server, PortServers* setting) {
    OpenPortServers();
    ClearPortServers(setting);
    if (Relay.serversView == nullptr) return;
    if (!ReadPortServers(Relay.serversView, PortServersMappingSize, entryIndex, Relay.port, setting) ||
        setting->count == 0 || !SameAddress(setting->servers[0].address, server)) {
        ClearPortServers(setting);
    }
}

void ReadPortEntry(int entryIndex) {
    char server[PortServerSize];
    ReadEntryServer(&Relay.table->ports[entryIndex], server, sizeof server);
    FailoverCandidates candidates;
    ReadFailoverList(Relay.table, SharedTableSize, entryIndex, Relay.port, &candidates);
    // Read outside the lock (only the control thread reads entries), then
    // set with the server and candidates as one whole setting.
    static PortServers setting;
    ReadServersSetting(entryIndex, server, &setting);
    EnterCriticalSection(&Relay.upstreamLock);
    Relay.servers = setting;
    CopyText(Relay.server, PortServerSize, server);
    Relay.candidates = candidates;
    LeaveCriticalSection(&Relay.upstreamLock);
    SecureZeroMemory(&setting, sizeof setting);
    InterlockedExchange(&Relay.localOnly, Relay.table->localOnly != 0 ? 1 : 0);
}
