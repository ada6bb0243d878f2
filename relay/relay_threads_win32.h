// The threads that carry connections: AcceptThread takes each new client at
// once and starts its upstream servers, UpstreamSideThread serves the
// upstream sockets (connects made, then the relay), ClientSideThread serves
// the client sockets, StaggerThread starts the next server beside one that
// is slow to connect; lookup threads come and go as names are looked up.
#pragma once

#include <winsock2.h>
#include <windows.h>

DWORD WINAPI AcceptThread(LPVOID);
DWORD WINAPI UpstreamSideThread(LPVOID);
DWORD WINAPI ClientSideThread(LPVOID);

// What the threads need (the lookups, the stagger event) and the four
// threads themselves; 0 when any of it cannot be had.
int StartRelayThreads();
