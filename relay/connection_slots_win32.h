// The relay's connection slots: a slot is free, or holds one connection
// (its record, relay_connection.h) from the accept to the close. Every
// wake-up for a slot runs under its lock.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "relay_connection.h"

struct ProxyExchange;

struct RelayConnection {
    volatile LONG inUse;
    // Counts the slot's uses: what was asked for one use (a name lookup)
    // is not applied to the next.
    unsigned use;
    RelayConnectionRecord record;
    // In proxy mode, the handshakes' state (proxy_connection_win32.h); made
    // when the client is taken, freed when the slot closes.
    ProxyExchange* proxy;
    // Held for everything done with the slot; the waiting threads, the
    // accepting thread, the stagger thread and the lookups take it.
    CRITICAL_SECTION lock;
};

extern RelayConnection Connections[MaxConnections];

// The socket of a side of a connection; INVALID_SOCKET while it has none.
inline SOCKET SideSocket(const RelayConnection* slot, ConnectionSide side) {
    return (SOCKET)slot->record.sides[side].socket;
}

// The slot locks, the free slots and the chunks' pool; every slot starts free.
int InitConnectionSlots();

// A free slot of the waiting group with the fewest connections, so that
// busy connections are spread over the waiting threads; waits while all
// are taken. Found in a bitmap of the free slots, not by looking at each.
int WaitForFreeSlot();

// The slot WaitForFreeSlot would give now; -1 while all are taken.
int NextFreeSlot();

// Takes slot i for a new use (its lock held by the caller) for the client:
// phase accepted, no wake-up pending. Returns 0 when the slot's waiting
// cannot be had; the slot stays free and the client is the caller's.
int TakeSlot(int i, SOCKET client, int proxyMode);

// Closes the slot's sockets (connecting ones, upstream, then client), gives
// its buffers back, drops its wake-ups and marks the slot free (its lock
// held by the caller). A second close of the same use finds nothing left.
void CloseConnection(int i);

// The slots the stagger thread is to watch, kept in a bitmap so that its
// scan passes over the others a word at a time. WatchForStagger returns 1
// when the slot was not watched yet; taking and closing a slot forget it.
int WatchForStagger(int i);
void ForgetStagger(int i);
// Fills slots with the watched ones in order; returns how many.
int SlotsWatchedForStagger(int* slots);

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
