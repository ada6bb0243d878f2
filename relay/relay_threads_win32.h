// The threads that carry connections: AcceptThread takes each new client at
// once and starts its upstream servers, the waiting threads (one for each
// group of slots in use, socket_waiting_win32.h) serve both sides of their
// connections, StaggerThread starts the next server beside one that is slow
// to connect; lookup threads come and go as names are looked up.
#pragma once

#include <winsock2.h>
#include <windows.h>

DWORD WINAPI AcceptThread(LPVOID);

// What the threads need (the waiting, the lookups, the stagger event) and
// the accepting and stagger threads; 0 when any of it cannot be had.
int StartRelayThreads();
