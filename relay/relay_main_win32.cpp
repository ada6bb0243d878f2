// TessaronRelay: carries every connection to one mapped port through the
// port's current upstream server (or, with fail-over on, the next alive one),
// as the manager publishes them in the shared port table. Started by the
// manager with the port's number text as its only argument; it has no window.
#include <winsock2.h>
#include <windows.h>

#include "../shared/port_table.h"
#include "connection_slots_win32.h"
#include "listener_win32.h"
#include "manager_watch_win32.h"
#include "relay_state_win32.h"
#include "relay_threads_win32.h"
#include "upstream_server.h"

static void StartThread(LPTHREAD_START_ROUTINE routine) {
    HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
    if (thread == nullptr) EndRelay();
    CloseHandle(thread);
}

static void OpenSharedTable() {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, MainMappingName);
    if (mapping == nullptr) EndRelay();
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, SharedTableSize);
    if (view == nullptr) EndRelay();
    Relay.table = (const SharedPortTable*)view;
}

// Follows the manager's signals: a new server or fail-over list, a new
// local-only flag (the listening socket follows it), or the order to end
// (the entry gone or disabled).
static void RunControlLoop() {
    for (;;) {
        if (WaitForSingleObject(Relay.portEvent, INFINITE) != WAIT_OBJECT_0) EndRelay();
        ResetEvent(Relay.portEvent);
        int entry = FindPortEntry(Relay.table, Relay.port);
        if (entry == NoPortEntry) EndRelay();
        if (Relay.table->ports[entry].enabled == 0) EndRelay();
        ReadPortEntry(entry);
        FollowLocalOnly(Relay.localOnly);
    }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR argument, int) {
    InitRelayState();
    if (!InitConnectionSlots()) EndRelay();
    StartThread(ManagerWatchThread);

    // The port event announces this relay to the manager; if it exists
    // already, another relay serves the port.
    char eventName[KernelNameSize];
    PortEventName(argument, eventName);
    Relay.portEvent = CreateEventA(nullptr, TRUE, FALSE, eventName);
    if (Relay.portEvent == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) EndRelay();
    PublishStatistics(argument);

    WSADATA winsock;
    if (WSAStartup(MAKEWORD(1, 1), &winsock) != 0) EndRelay();
    Relay.port = RelayPortFromArgument(argument);
    if (Relay.port == 0) EndRelay();

    Relay.listenEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (Relay.listenEvent == nullptr) EndRelay();
    if (!StartRelayThreads()) EndRelay();

    OpenSharedTable();
    int entry = FindPortEntry(Relay.table, Relay.port);
    if (entry == NoPortEntry) EndRelay();
    ReadPortEntry(entry);

    if (!StartListening(Relay.localOnly)) {
        ShowBindFailed(Relay.port);
        EndRelay();
    }
    RunControlLoop();
    return 0;
}
