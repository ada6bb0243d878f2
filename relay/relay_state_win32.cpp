/*
 * Holds the relay's one process-wide state and the calls that read and change it. The control
 * thread's ReadPortEntry copies the entry's server, its fail-over list and the port's servers
 * setting out of the shared mappings, and connection threads plan routes and report how they fared
 * from that state. The server, candidates, servers setting and server choice are read and replaced
 * here only under upstreamLock, so a route is planned from one whole setting. Servers settings are
 * reference counted: Relay.servers holds one reference and each proxy-mode connection holds
 * another from TakeProxySetting. InitRelayState must run before any other call, since it sets up
 * the locks.
 */
#include "relay_state_win32.h"

#include <new>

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
    Relay.servers = nullptr;
    // With nothrow a failed allocation gives null instead of throwing; the later calls in
    // NoteConnectionChoice and ReadPortEntry skip a null choice.
    Relay.choice = new (std::nothrow) ServerChoiceState;
    if (Relay.choice != nullptr) InitServerChoice(Relay.choice, ChoiceStay);
    Relay.listenSocket = INVALID_SOCKET;
    CopyText(Relay.server, PortServerSize, NoServerText);
    ClearCandidates(&Relay.candidates);
    // Counting starts in the private block, so Relay.statistics is never null, even before
    // PublishStatistics or when it fails.
    StartStatistics(&PrivateStatistics, GetCurrentProcessId());
    Relay.statistics = &PrivateStatistics;
}

void PublishStatistics(const char* portText) {
    RelayStatistics* shared = CreateRelayStatistics(portText);
    // When the named mapping cannot be made, counting goes on in the private block.
    if (shared != nullptr) Relay.statistics = shared;
}

void SetUpstreamServer(const char* server, const FailoverCandidates* candidates) {
    EnterCriticalSection(&Relay.upstreamLock);
    CopyText(Relay.server, PortServerSize, server);
    Relay.candidates = *candidates;
    LeaveCriticalSection(&Relay.upstreamLock);
}

void PlanNewRoute(UpstreamRoute* route, ConnectionChoice* choice) {
    ClearConnectionChoice(choice);
    RelayTicks now = GetTickCount();
    EnterCriticalSection(&Relay.upstreamLock);
    ChoiceServers servers;
    ChoiceServersOfCandidates(&servers, Relay.server, &Relay.candidates);
    // When PlanChosenRoute declines, the route takes the plain order of the current server and its
    // candidates.
    if (!PlanChosenRoute(route, choice, Relay.choice, &servers, nullptr, now))
        PlanRoute(route, Relay.server, &Relay.candidates);
    LeaveCriticalSection(&Relay.upstreamLock);
}

void ReleaseServersSetting(ServersSetting* servers) {
    // Only the holder whose decrement reaches zero frees the setting; every other holder just
    // returns.
    if (servers == nullptr || InterlockedDecrement(&servers->references) != 0) return;
    // The logins are wiped before the memory goes back to the heap.
    SecureZeroMemory(&servers->setting, sizeof servers->setting);
    delete servers;
}

ServersSetting* TakeProxySetting(UpstreamRoute* route) {
    EnterCriticalSection(&Relay.upstreamLock);
    ServersSetting* servers = Relay.servers;
    const PortServers* setting = servers != nullptr ? &servers->setting : nullptr;
    // A setting is taken when the port is in proxy mode or its first server has a shared login;
    // otherwise null is returned and bytes pass through.
    if (setting != nullptr && (setting->proxyMode != 0 || HasSharedLogin(&setting->servers[0].login))) {
        // The reference is taken under the lock, so ReadPortEntry cannot drop the last reference
        // between the read and the increment.
        InterlockedIncrement(&servers->references);
        FailoverCandidates candidates;
        ClearCandidates(&candidates);
        candidates.enabled = Relay.candidates.enabled;
        // The candidates are the setting's servers after the first, capped at
        // FailoverCandidateCount. For example, three servers give two candidates, with the enabled
        // flag copied from the current list.
        for (int k = 1; k < setting->count && candidates.count < FailoverCandidateCount; ++k) {
            CopyText(candidates.servers[candidates.count++], PortServerSize, setting->servers[k].address);
        }
        PlanRoute(route, setting->servers[0].address, &candidates);
    } else {
        servers = nullptr;
    }
    LeaveCriticalSection(&Relay.upstreamLock);
    return servers;
}

void ChooseProxyRoute(UpstreamRoute* route, ConnectionChoice* choice, const PortServers* setting,
                      const char* host) {
    ChoiceServers servers;
    ChoiceServersOfPortServers(&servers, setting);
    RelayTicks now = GetTickCount();
    EnterCriticalSection(&Relay.upstreamLock);
    // The candidates only while the list is on, as for Stay.
    if (!Relay.candidates.enabled && servers.count > 1) servers.count = 1;
    PlanChosenRoute(route, choice, Relay.choice, &servers, host, now);
    LeaveCriticalSection(&Relay.upstreamLock);
}

void NoteConnectionChoice(RelayConnectionRecord* record, const PortServers* setting, const char* host,
                          ChoiceMoment moment) {
    ChoiceNotes notes;
    TakeChoiceNotes(&record->choice, &record->route, moment, &notes);
    // When nothing happened worth telling (no failed server, no served index, no site ended), it
    // returns without taking the lock.
    if (notes.failedCount == 0 && notes.served < 0 && !notes.siteEnded) return;
    ChoiceServers servers;
    ChoiceServersOfRoute(&servers, &record->route, setting);
    RelayTicks now = GetTickCount();
    EnterCriticalSection(&Relay.upstreamLock);
    if (Relay.choice != nullptr) ApplyChoiceNotes(Relay.choice, &servers, &notes, host, now);
    LeaveCriticalSection(&Relay.upstreamLock);
}

// The manager may make the mapping after the relay started: tried again on
// each signal until it is there.
static void OpenPortServers() {
    // Once opened, the view is kept for the life of the process.
    if (Relay.serversView != nullptr) return;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, PortServersMappingName);
    if (mapping == nullptr) return;
    // A mapping smaller than the table gives no view.
    Relay.serversView = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, PortServersMappingSize);
    // The view keeps the mapping object alive, so its handle can be closed at once.
    CloseHandle(mapping);
}

// The port's servers when the manager's list for the entry starts with the
// entry's server; else null (bytes pass through).
static ServersSetting* ReadServersSetting(int entryIndex, const char* server) {
    OpenPortServers();
    if (Relay.serversView == nullptr) return nullptr;
    ServersSetting* servers = new (std::nothrow) ServersSetting();
    if (servers == nullptr) return nullptr;
    // This one reference becomes the relay's own once ReadPortEntry stores the setting in
    // Relay.servers.
    servers->references = 1;
    PortServers* setting = &servers->setting;
    if (!ReadPortServers(Relay.serversView, PortServersMappingSize, entryIndex, Relay.port, setting) ||
        setting->count == 0 || !SameAddress(setting->servers[0].address, server)) {
        // The count goes from 1 to 0 here, so the rejected setting is wiped and freed.
        ReleaseServersSetting(servers);
        return nullptr;
    }
    return servers;
}

void ReadPortEntry(int entryIndex) {
    char server[PortServerSize];
    ReadEntryServer(&Relay.table->ports[entryIndex], server, sizeof server);
    FailoverCandidates candidates;
    ReadFailoverList(Relay.table, SharedTableSize, entryIndex, Relay.port, &candidates);
    // Read outside the lock (only the control thread reads entries), then
    // set with the server and candidates as one whole setting.
    ServersSetting* servers = ReadServersSetting(entryIndex, server);
    // No list for the port (or none for its server): Stay.
    int choice = servers != nullptr ? servers->setting.choice : ChoiceStay;
    EnterCriticalSection(&Relay.upstreamLock);
    if (Relay.choice != nullptr) SetServerChoice(Relay.choice, choice);
    ServersSetting* old = Relay.servers;
    Relay.servers = servers;
    CopyText(Relay.server, PortServerSize, server);
    Relay.candidates = candidates;
    LeaveCriticalSection(&Relay.upstreamLock);
    // The old setting is let go outside the lock; connections that still hold references keep it
    // alive until they release them.
    ReleaseServersSetting(old);
    // The flag is stored atomically; RunControlLoop then passes it to FollowLocalOnly.
    InterlockedExchange(&Relay.localOnly, Relay.table->localOnly != 0 ? 1 : 0);
}
