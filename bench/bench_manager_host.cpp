// bench_manager_host LOCALPORT 127.0.0.1:UPSTREAMPORT [RELAYPROGRAM]
//
// Plays the manager for one relay during a benchmark: creates the shared
// table, the port servers table and the manager-alive event, publishes entry
// 0 (pass-through), starts TessaronRelay.exe from its own folder (or the
// program file given, as an earlier relay is), prints "ready" once the relay's port listens (seen in
// GetTcpTable, so no connection is made), then follows commands on its
// standard input, one a line, each answered by one line:
//
//   server ADDRESS               switches the port, as "Switch to this Server" does -> "ok"
//   failover on|off ADDRESS...   publishes the port's fail-over candidates -> "ok"
//   proxymode on http|socks      the port answers HTTP and SOCKS requests itself and reaches
//                                its servers in that protocol, without a login -> "ok"
//   proxymode off                the port carries bytes as they come -> "ok"
//   stats                        -> "stats OPEN ACCEPTED UP DOWN FAILOVERS FAILED", or "stats none"
//
// The port's servers list (the second mapping) is written again after each
// of server, failover and proxymode: the current server first, then the
// candidates, all of the protocol last given.
//
// It ends when its standard input reaches end-of-file. Its end removes the
// alive event, which ends the relay too.
#include <winsock2.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/failover_list.h"
#include "shared/port_servers.h"
#include "shared/port_table.h"
#include "shared/relay_statistics_win32.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/programs.h"

static const DWORD ListenWaitMilliseconds = 20000;
static const DWORD ListenPollMilliseconds = 20;
static const DWORD RelayExitMilliseconds = 3000;
// The host never outlives a benchmark run by much, even when nobody closes
// its input.
static const DWORD LifetimeMilliseconds = 60 * 60 * 1000;
static const DWORD InputBufferSize = 256;

struct ManagerObjects {
    HANDLE aliveEvent;
    HANDLE mapping;
    SharedPortTable* table;
    HANDLE serversMapping;
    void* servers;  // the port servers table
};

// What the command reader works on, and the port's setting as last given.
struct Host {
    SharedPortTable* table;
    void* servers;
    int port;
    const char* portText;
    int proxyMode;
    int protocol;  // ServerProtocol of every server of the port
    FailoverCandidates candidates;
};

static void Say(const char* line) {
    std::fputs(line, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

static bool CreateManagerObjects(ManagerObjects* objects) {
    objects->aliveEvent = CreateEventA(nullptr, FALSE, FALSE, MainEventName);
    if (objects->aliveEvent == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return false;
    objects->mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, SharedTableSize, MainMappingName);
    if (objects->mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return false;
    objects->table = (SharedPortTable*)MapViewOfFile(objects->mapping, FILE_MAP_ALL_ACCESS, 0, 0, SharedTableSize);
    if (objects->table == nullptr) return false;
    ZeroMemory(objects->table, SharedTableSize);
    WriteTableHeader(objects->table);
    objects->table->localOnly = 1;
    // The relay opens this one when it starts: it must exist before.
    objects->serversMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                 PortServersMappingSize, PortServersMappingName);
    if (objects->serversMapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return false;
    objects->servers = MapViewOfFile(objects->serversMapping, FILE_MAP_ALL_ACCESS, 0, 0, PortServersMappingSize);
    return objects->servers != nullptr && StartPortServersTable(objects->servers, PortServersMappingSize) != 0;
}

static void PublishEntry(SharedPortTable* table, int port, const char* server) {
    PortEntry* entry = &table->ports[0];
    entry->inUse = 1;
    entry->port = port;
    SetEntryServer(entry, server);
    entry->enabled = 1;
}

// Until the port listens, as long as the relay lives.
static bool WaitForRelayListening(HANDLE relay, int port) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ListenWaitMilliseconds) {
        if (IsListening(port)) return true;
        if (WaitForSingleObject(relay, ListenPollMilliseconds) == WAIT_OBJECT_0) return false;
    }
    return false;
}

// Sets the port's event, as the manager does after each change.
static void SignalRelay(const Host* host) {
    char name[KernelNameSize];
    PortEventName(host->portText, name);
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (event == nullptr) return;
    SetEvent(event);
    CloseHandle(event);
}

static std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

static void SayStatistics(const Host* host) {
    StatisticsView view;
    OpenRelayStatistics(host->portText, &view);
    RelayCounters counters;
    if (ReadRelayCounters(view.view, view.size, &counters)) {
        char text[256];
        std::snprintf(text, sizeof text, "stats %llu %llu %llu %llu %llu %llu", (unsigned long long)counters.open,
                      (unsigned long long)counters.accepted, (unsigned long long)counters.bytesUp,
                      (unsigned long long)counters.bytesDown, (unsigned long long)counters.failovers,
                      (unsigned long long)counters.failedAttempts);
        Say(text);
    } else {
        Say("stats none");
    }
    CloseRelayStatistics(&view);
}

// Entry 0's servers list from the host's setting: the entry's server first,
// then the enabled candidates, none with a login.
static bool PublishPortServers(const Host* host) {
    PortServers setting;
    ClearPortServers(&setting);
    setting.proxyMode = host->proxyMode;
    char current[PortServerSize];
    ReadEntryServer(&host->table->ports[0], current, sizeof current);
    if (!AddPortServer(&setting, current, host->protocol, nullptr, nullptr)) return false;
    if (host->candidates.enabled) {
        for (int i = 0; i < host->candidates.count; ++i)
            AddPortServer(&setting, host->candidates.servers[i], host->protocol, nullptr, nullptr);
    }
    return WritePortServers(host->servers, PortServersMappingSize, 0, host->port, &setting) != 0;
}

// "on http", "on socks" or "off" into the host's setting; false when unknown.
static bool ChooseProxyMode(Host* host, const std::vector<std::string>& words) {
    if (words.size() == 2 && words[1] == "off") {
        host->proxyMode = 0;
        return true;
    }
    if (words.size() != 3 || words[1] != "on") return false;
    if (words[2] != "http" && words[2] != "socks") return false;
    host->proxyMode = 1;
    host->protocol = words[2] == "http" ? ServerProtocolHttp : ServerProtocolSocks;
    return true;
}

static void FollowCommand(Host* host, const std::string& line) {
    std::vector<std::string> words = Words(line);
    if (words.size() == 2 && words[0] == "server") {
        SetEntryServer(&host->table->ports[0], words[1].c_str());
        bool published = PublishPortServers(host);
        SignalRelay(host);
        Say(published ? "ok" : "failed: the servers list");
    } else if (words.size() >= 2 && words[0] == "failover") {
        ClearCandidates(&host->candidates);
        host->candidates.enabled = words[1] == "on";
        for (size_t i = 2; i < words.size(); ++i) AddCandidate(&host->candidates, words[i].c_str());
        WriteFailoverList(host->table, SharedTableSize, 0, host->port, &host->candidates);
        bool published = PublishPortServers(host);
        SignalRelay(host);
        Say(published ? "ok" : "failed: the servers list");
    } else if (words.size() >= 2 && words[0] == "proxymode") {
        if (!ChooseProxyMode(host, words)) {
            Say("unknown command");
            return;
        }
        bool published = PublishPortServers(host);
        SignalRelay(host);
        Say(published ? "ok" : "failed: the servers list");
    } else if (words.size() == 1 && words[0] == "stats") {
        SayStatistics(host);
    } else {
        Say("unknown command");
    }
}

// Follows the commands of standard input until its end (or a read error).
static DWORD WINAPI FollowInput(LPVOID parameter) {
    Host* host = (Host*)parameter;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[InputBufferSize];
    DWORD got = 0;
    std::string line;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                FollowCommand(host, line);
                line.clear();
            } else if (buffer[i] != '\r') {
                line += buffer[i];
            }
        }
    }
    return 0;
}

static void FollowInputUntilEnd(Host* host) {
    HANDLE reader = CreateThread(nullptr, 0, FollowInput, host, 0, nullptr);
    if (reader == nullptr) return;
    WaitForSingleObject(reader, LifetimeMilliseconds);
    CloseHandle(reader);
}

// Starts a relay program given by its path the way the manager starts its own.
static HANDLE LaunchRelayFile(const char* program, const char* portText) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "open";
    info.lpFile = program;
    info.lpParameters = portText;
    info.nShow = SW_HIDE;
    if (!ShellExecuteExA(&info)) return nullptr;
    return info.hProcess;
}

static void CloseManagerObjects(ManagerObjects* objects) {
    if (objects->servers != nullptr) UnmapViewOfFile(objects->servers);
    if (objects->serversMapping != nullptr) CloseHandle(objects->serversMapping);
    objects->servers = nullptr;
    objects->serversMapping = nullptr;
    if (objects->table != nullptr) UnmapViewOfFile(objects->table);
    if (objects->mapping != nullptr) CloseHandle(objects->mapping);
    if (objects->aliveEvent != nullptr) CloseHandle(objects->aliveEvent);
    objects->table = nullptr;
    objects->mapping = nullptr;
    objects->aliveEvent = nullptr;
}

// Without the alive event the relay ends by itself within 500 ms; one that
// does not is stopped.
static void EndRelay(HANDLE relay) {
    if (WaitForSingleObject(relay, RelayExitMilliseconds) != WAIT_OBJECT_0) TerminateProcess(relay, 1);
    CloseHandle(relay);
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        Say("usage: bench_manager_host LOCALPORT 127.0.0.1:UPSTREAMPORT [RELAYPROGRAM]");
        return 2;
    }
    int port = std::atoi(argv[1]);
    ManagerObjects objects = {nullptr, nullptr, nullptr, nullptr, nullptr};
    if (!CreateManagerObjects(&objects)) {
        Say("failed: the manager's objects exist already or cannot be made");
        CloseManagerObjects(&objects);
        return 1;
    }
    PublishEntry(objects.table, port, argv[2]);
    // Pass-through until a proxymode command: as a port of today.
    PortServers passThrough;
    ClearPortServers(&passThrough);
    AddPortServer(&passThrough, argv[2], ServerProtocolHttp, nullptr, nullptr);
    WritePortServers(objects.servers, PortServersMappingSize, 0, port, &passThrough);
    HANDLE relay = argc == 4 ? LaunchRelayFile(argv[3], argv[1]) : LaunchRelay(argv[1]);
    if (relay == nullptr) {
        Say("failed: TessaronRelay.exe did not start");
        CloseManagerObjects(&objects);
        return 1;
    }
    int status = 0;
    if (WaitForRelayListening(relay, port)) {
        Say("ready");
        Host host = {objects.table, objects.servers, port, argv[1], 0, ServerProtocolHttp, {}};
        ClearCandidates(&host.candidates);
        FollowInputUntilEnd(&host);
    } else {
        Say("failed: the relay's port does not listen");
        status = 1;
    }
    CloseManagerObjects(&objects);
    EndRelay(relay);
    return status;
}
