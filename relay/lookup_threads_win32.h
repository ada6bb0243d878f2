// Name lookups off the relay's threads: a lookup may take seconds, and it
// must hold up no accept and no other connection. Each lookup runs on a
// thread of a small pool that grows as lookups overlap, up to
// LookupThreadLimit threads, and shrinks again when its threads have been idle for a while.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "../shared/failover_list.h"
#include "../shared/port_table.h"
#include "connection_slots_win32.h"

// What a lookup was asked for, and its answer.
struct HostLookup {
    int slot;
    unsigned use;  // the slot's use that asked
    int server;    // the server's index in the route
    int port;
    char host[PortServerSize];
    u_long address;  // network byte order; 0 when the name does not resolve
};

// Called on a lookup thread, no lock held, with each finished lookup.
typedef void (*LookupAnswer)(const HostLookup* lookup);

// Lookups at once; more wait in the queue for a thread.
const int LookupThreadLimit = 64;
const DWORD LookupIdleMilliseconds = 30000;    // an idle lookup thread ends after this

int InitLookupThreads(LookupAnswer answer);

// Queues the lookup; returns 0 when it cannot be queued or no thread can
// take it (the caller counts the server as failed at once).
int LookUpHost(const HostLookup* lookup);
