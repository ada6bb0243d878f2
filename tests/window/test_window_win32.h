// The manager's main window in the test's own thread: modeless, with the
// test's own port table, no files, no relays and no port monitor.
#pragma once

#include <windows.h>

#include "manager/window/main_window_win32.h"

// tableSize: the bytes at table, 0 for the entries alone (no fail-over lists).
// servers: a view of the ports' servers (port_servers.h) of serversSize
// bytes, or none.
inline HWND CreateTestMainWindow(SharedPortTable* table, const char* commandLine = "", unsigned tableSize = 0,
                                 void* servers = nullptr, unsigned serversSize = 0) {
    MainWindowOptions options = {};
    options.instance = GetModuleHandleA(nullptr);
    options.table = table;
    options.tableSize = tableSize;
    options.servers = servers;
    options.serversSize = serversSize;
    options.commandLine = commandLine;
    return CreateMainWindow(&options);
}
