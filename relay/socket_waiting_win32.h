// How the relay waits for its sockets. The connection logic asks for a
// side's events (WatchSocket), is called back on a waiting thread when the
// side may have some (SideWoken), and reads them (ReadSideEvents); it never
// sees how the waiting is done.
//
// Each slot side has an event its sockets report to (WSAEventSelect). The
// slots come in groups of SlotsPerWaiter, each with one thread that waits on
// its slots' events; a group's events and thread are made when a slot of it
// is first used, so that a relay with few connections has few threads, and
// connections of different groups are served side by side.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "relay_connection.h"

// Both sides of 32 slots: one WaitForMultipleObjects call's worth of events.
const int SlotsPerWaiter = 32;

// Called on a waiting thread, no lock held, when the slot's side may have
// network events to read.
typedef void (*SideWoken)(int slot, ConnectionSide side);

// The groups' lock and the callback; 0 when they cannot be had.
int InitSocketWaiting(SideWoken woken);

// Makes the slot's group (events and waiting thread) if it has none yet;
// 0 when it cannot be had.
int PrepareSlotWaiting(int slot);

// Asks for the events of the interest (SideInterestFlags) of a socket of
// the slot's side; 0 when Winsock refuses. Interest 0 asks for none.
int WatchSocket(int slot, ConnectionSide side, SOCKET socket, int interest);

// Drops the slot's pending wake-ups, so that a report left from one use of
// the slot never wakes a waiting thread for the next.
void ClearSlotWakeUps(int slot);

// Reads and clears the network events of the side's sockets (every socket
// of the side at once): events[k] for sockets[k], no events when an enquiry
// fails. A report made meanwhile wakes the side again.
void ReadSideEvents(int slot, ConnectionSide side, const SOCKET* sockets, int count, WSANETWORKEVENTS* events);

// The event of a slot side (for the in-process tests, which set it as a
// stale report would).
HANDLE SideWakeUpEvent(int slot, ConnectionSide side);
