// The 64 connection slots of a relay and their events. A slot is free, then
// taken for an accepted client while its upstream servers are started
// (their sockets connecting), then relaying (one upstream server connected),
// then closed and free again; while the connection may still move, a failed
// server hands the slot back to starting the next.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "half_close.h"
#include "relay_step.h"
#include "upstream_route.h"

const int MaxConnections = 64;  // one WaitForMultipleObjects call's worth of events

// Every socket of a slot reports these (0x33).
const long SlotEventMask = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;

struct RelayConnection {
    volatile LONG inUse;
    // Counts the slot's uses: what was asked for one use (a name lookup)
    // is not applied to the next.
    unsigned use;
    SOCKET clientSocket;
    // The server the connection runs on; INVALID_SOCKET while none is.
    SOCKET upstreamSocket;
    // The sockets of the started servers whose connects are under way, by
    // their index in the route. They and the upstream socket share the
    // slot's upstream-side event; there is never an upstream socket and a
    // connecting one at the same time.
    SOCKET connecting[RouteServerCount];
    RelayChunk clientChunk;    // read from the client, bound upstream
    RelayChunk upstreamChunk;  // read from the upstream server, bound to the client
    HalfCloseClock halfClose;  // how long the connection has been half-closed and quiet
    UpstreamRoute route;       // the servers the connection may go to
    // Nonzero while the stagger thread is to watch the slot.
    volatile LONG staggering;
    // Held for everything done with the slot; the relay threads, the
    // accepting thread, the stagger thread and the lookups take it.
    CRITICAL_SECTION lock;
};

extern RelayConnection Connections[MaxConnections];
extern HANDLE ClientSideEvents[MaxConnections];
extern HANDLE UpstreamSideEvents[MaxConnections];

// Creates both event arrays and the slot locks; every slot starts free.
int InitConnectionSlots();

// The first free slot from index 0 upwards; waits while all are taken.
int WaitForFreeSlot();

// Takes slot i for a new use (its lock held by the caller): both chunks
// allocated and cleared, both events reset. Returns 0 when a buffer cannot
// be had; the slot stays free.
int TakeSlot(int i);

// Closes the slot's sockets (connecting ones, upstream, then client), frees
// both chunks, resets both events and marks the slot free (its lock held by
// the caller). A second close of the same use finds nothing left to release.
void CloseConnection(int i);

// Closes every connection that is half-closed and has carried nothing for
// its limit. Called every half second from the manager watch's poll, so an
// idle relay has no wake-up of its own for it.
void CloseHalfClosedPastLimit();

// Kernel buffers of a relayed socket, each way. A wake-up can move only what
// the buffers hold; the system's defaults on loopback hold about 100 KiB,
// which made every chunk cost a wake-up of its own.
const int SocketBufferBytes = 256 * 1024;

// Gives the socket SocketBufferBytes to receive into and to send from. Set
// on the listening socket, it passes to every accepted client.
void SizeSocketBuffers(SOCKET socket);
