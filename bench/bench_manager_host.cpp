// bench_manager_host LOCALPORT 127.0.0.1:UPSTREAMPORT [RELAYPROGRAM]
//
// Plays the manager for one relay during a benchmark: creates the shared
// table and the manager-alive event, publishes entry 0, starts
// TessaronRelay.exe from its own folder (or the program file given, as an
// earlier relay is), prints "ready" once the relay's port listens (seen in
// GetTcpTable, so no connection is made), then follows commands on its
// standard input, one a line, each answered by one line:
//
//   server ADDRESS               switches the port, as "Switch to this Server" does -> "ok"
//   failover on|off ADDRESS...   publishes the port's fail-over candidates -> "ok"
//   stats                        -> "stats OPEN ACCEPTED UP DOWN FAILOVERS FAILED", or "stats none"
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
};

// What the command reader works on.
struct Host {
    SharedPortTable* table;
    int port;
    const char* portText;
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
    return true;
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

static void FollowCommand(const Host* host, const std::string& line) {
    std::vector<std::string> words = Words(line);
    if (words.size() == 2 && words[0] == "server") {
        SetEntryServer(&host->table->ports[0], words[1].c_str());
        SignalRelay(host);
        Say("ok");
    } else if (words.size() >= 2 && words[0] == "failover") {
        FailoverCandidates candidates;
        ClearCandidates(&candidates);
        candidates.enabled = words[1] == "on";
        for (size_t i = 2; i < words.size(); ++i) AddCandidate(&candidates, words[i].c_str());
        WriteFailoverList(host->table, SharedTableSize, 0, host->port, &candidates);
        SignalRelay(host);
        Say("ok");
    } else if (words.size() == 1 && words[0] == "stats") {
        SayStatistics(host);
    } else {
        Say("unknown command");
    }
}

// Follows the commands of standard input until its end (or a read error).
static DWORD WINAPI FollowInput(LPVOID parameter) {
    const Host* host = (const Host*)parameter;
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
    ManagerObjects objects = {nullptr, nullptr, nullptr};
    if (!CreateManagerObjects(&objects)) {
        Say("failed: the manager's objects exist already or cannot be made");
        CloseManagerObjects(&objects);
        return 1;
    }
    PublishEntry(objects.table, port, argv[2]);
    HANDLE relay = argc == 4 ? LaunchRelayFile(argv[3], argv[1]) : LaunchRelay(argv[1]);
    if (relay == nullptr) {
        Say("failed: TessaronRelay.exe did not start");
        CloseManagerObjects(&objects);
        return 1;
    }
    int status = 0;
    if (WaitForRelayListening(relay, port)) {
        Say("ready");
        Host host = {objects.table, port, argv[1]};
        FollowInputUntilEnd(&host);
    } else {
        Say("failed: the relay's port does not listen");
        status = 1;
    }
    CloseManagerObjects(&objects);
    EndRelay(relay);
    return status;
}
