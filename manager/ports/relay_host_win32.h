// The relays' side of the system on Windows: port events, relay launches,
// the shared port table's mapping and the port monitor thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "../window_calls.h"
#include "mapped_ports.h"
#include "port_readings.h"

// The folder of the manager's own program, with its trailing backslash
// ("" when the path does not fit): the relay program and the help file
// stand there.
std::string ManagerProgramFolder();

class WindowsRelayHost : public RelayHost {
public:
    ~WindowsRelayHost() override;
    int OpenPortEvent(const char* eventName) override;
    void SetAndClosePortEvent() override;
    void ClosePortEvent() override;
    void StartRelay(const char* portText) override;
    int RelayProcessLives(int port) override;
    int RelayRuns(const char* portText) override;

private:
    // The relay processes launched and not yet seen to end.
    struct LaunchedRelay {
        int port;
        HANDLE process;
    };
    void ForgetEndedRelays();
    HANDLE event = nullptr;
    std::vector<LaunchedRelay> launched;
};

// Creates and maps the shared table, SharedTableSize bytes (the entries and
// the fail-over lists), and writes its header; null on failure.
SharedPortTable* CreateSharedPortTable(HANDLE* mapping);

// Creates and maps the second mapping (port_servers.h), which holds the
// logins in the clear: its security descriptor lets only the current user
// open it. A mapping of that name that exists already is taken only when it
// opens to the user alone (an earlier manager's, held by its relays for a
// moment); another (made by another program, it might let others read the
// passwords) is waited for a moment, then given up. Null on failure: the
// relays then carry bytes as before.
void* CreatePortServersTable(HANDLE* mapping);

// 1 when a relay runs for the port text: its event can be opened. Keeps no
// state, so that any thread may ask.
int PortRelayRuns(const char* portText);

// Reads the statistics of the port's relay into the reading (counters, and
// the fail-over reports after the cursor, which moves past them). 0 when the
// relay publishes none; any thread may ask.
int ReadPortStatistics(const char* portText, FailoverCursor* cursor, PortReading* reading);

// How the monitor asks the system about a port's relay: the functions above,
// or a test's.
struct PortMonitorProbes {
    int (*relayRuns)(const char* portText);
    int (*readStatistics)(const char* portText, FailoverCursor* cursor, PortReading* reading);
};

// The port monitor: once a second every row's status and statistics follow
// its relay, and a port follows its relay's fail-overs. The rows are reached
// only through calls on the window thread: one that reads every row's port,
// one that writes what was found (ApplyPortReadings).
struct PortMonitor {
    WindowCalls* calls;
    MappedPortList* list;
    PortMonitorProbes probes;
    FailoverFollower* follower;  // on the window thread, inside the second call; may be null
    FailoverCursors cursors;     // the monitor thread's own
    volatile LONG stop;
    HANDLE stopped;  // set with stop: ends the wait between two passes at once
    HANDLE thread;
};

// The probes of the system: PortRelayRuns and ReadPortStatistics.
PortMonitorProbes SystemPortProbes();

void StartPortMonitor(PortMonitor* monitor, WindowCalls* calls, MappedPortList* list, PortMonitorProbes probes,
                      FailoverFollower* follower);
// Asks the thread to end: it does at once, or after the relay it is asking
// about.
void AskPortMonitorToStop(PortMonitor* monitor);
// Waits at most the time for the thread's end; 1 once it has ended (or
// never started).
int WaitForPortMonitor(PortMonitor* monitor, DWORD milliseconds);
// One pass over the rows (what the thread does each second).
void MonitorPortsOnce(PortMonitor* monitor);
