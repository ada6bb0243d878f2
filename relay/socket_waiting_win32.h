// How the relay waits for its sockets. The connection logic asks for a
// socket's events (WatchSocket), is called back on a waiting thread when a
// slot may have some (SlotWoken), and reads them (ReadSlotEvents); it never
// sees how the waiting is done.
//
// Every socket of a slot reports to the slot's one event (WSAEventSelect).
// The slots come in groups of SlotsPerWaiter, each with one thread that
// waits on its slots' events; a group's events and thread are made when a
// slot of it is first used. Under wine every thread costs about a megabyte
// of resident memory, so the groups are as large as one wait allows.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include "relay_connection.h"

// One WaitForMultipleObjects call's worth of events.
const int SlotsPerWaiter = 64;
const int WaitingGroups = MaxConnections / SlotsPerWaiter;

// Called on a waiting thread, no lock held, when the slot's sockets may
// have network events to read.
typedef void (*SlotWoken)(int slot);

// The groups' lock and the callback; 0 when they cannot be had.
int InitSocketWaiting(SlotWoken woken);

// Makes the slot's group (events and waiting thread) if it has none yet;
// 0 when it cannot be had.
int PrepareSlotWaiting(int slot);

// Asks for the events of the interest (SideInterestFlags) of a socket of
// the slot; 0 when Winsock refuses. Interest 0 asks for none.
int WatchSocket(int slot, SOCKET socket, int interest);

// Drops the slot's pending wake-up, so that a report left from one use of
// the slot never wakes a waiting thread for the next.
void ClearSlotWakeUps(int slot);

// Reads and clears the network events of the slot's sockets (every socket
// of the slot at once): events[k] for sockets[k], no events when an enquiry
// fails. A report made meanwhile wakes the slot again.
void ReadSlotEvents(int slot, const SOCKET* sockets, int count, WSANETWORKEVENTS* events);

// The slot's event (for the in-process tests, which set it as a stale
// report would).
HANDLE SlotWakeUpEvent(int slot);
