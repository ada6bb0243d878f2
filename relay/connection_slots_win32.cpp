#include "connection_slots_win32.h"

#include <cstdlib>
#include <cstring>

#include "chunk_pool_win32.h"
#include "relay_state_win32.h"

RelayConnection Connections[MaxConnections];
HANDLE ClientSideEvents[MaxConnections];
HANDLE UpstreamSideEvents[MaxConnections];

// Set whenever a slot frees, for the accepting thread waiting on a full table.
static HANDLE SlotFreedEvent;

// A cleared slot has no socket, no chunk and neither of its events set: an
// event left set by the slot's last use would wake a relay thread for the
// slot's next use, where it would have to wait for the slot's lock.
static void ClearSlot(int i) {
    RelayConnection* slot = &Connections[i];
    ResetEvent(ClientSideEvents[i]);
    ResetEvent(UpstreamSideEvents[i]);
    slot->clientSocket = INVALID_SOCKET;
    slot->upstreamSocket = INVALID_SOCKET;
    for (int k = 0; k < RouteServerCount; ++k) slot->connecting[k] = INVALID_SOCKET;
    slot->clientChunk = RelayChunk();
    slot->upstreamChunk = RelayChunk();
    slot->halfClose = HalfCloseClock();
    std::memset(&slot->route, 0, sizeof slot->route);
    slot->route.newest = -1;
    slot->route.winner = -1;
    InterlockedExchange(&slot->staggering, 0);
}

int InitConnectionSlots() {
    for (int i = 0; i < MaxConnections; ++i) {
        ClientSideEvents[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        UpstreamSideEvents[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (ClientSideEvents[i] == nullptr || UpstreamSideEvents[i] == nullptr) return 0;
        InitializeCriticalSection(&Connections[i].lock);
        Connections[i].inUse = 0;
        Connections[i].use = 0;
        ClearSlot(i);
    }
    InitChunkPool();
    SlotFreedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return SlotFreedEvent != nullptr;
}

static int FindFreeSlot() {
    for (int i = 0; i < MaxConnections; ++i) {
        if (InterlockedCompareExchange(&Connections[i].inUse, 0, 0) == 0) return i;
    }
    return -1;
}

int WaitForFreeSlot() {
    int i;
    while ((i = FindFreeSlot()) < 0) WaitForSingleObject(SlotFreedEvent, INFINITE);
    return i;
}

int TakeSlot(int i) {
    RelayConnection* slot = &Connections[i];
    ClearSlot(i);
    ++slot->use;
    InterlockedExchange(&slot->inUse, 1);
    return 1;
}

void CloseConnection(int i) {
    RelayConnection* slot = &Connections[i];
    for (int k = 0; k < RouteServerCount; ++k) {
        if (slot->connecting[k] != INVALID_SOCKET) closesocket(slot->connecting[k]);
    }
    if (slot->upstreamSocket != INVALID_SOCKET) closesocket(slot->upstreamSocket);
    if (slot->clientSocket != INVALID_SOCKET) closesocket(slot->clientSocket);
    ReleaseChunkBytes(&slot->clientChunk);
    ReleaseChunkBytes(&slot->upstreamChunk);
    ClearSlot(i);
    if (InterlockedExchange(&slot->inUse, 0) != 0) {
        CountClosed(Relay.statistics);
        SetEvent(SlotFreedEvent);
    }
}

void CloseHalfClosedPastLimit() {
    for (int i = 0; i < MaxConnections; ++i) {
        RelayConnection* slot = &Connections[i];
        if (InterlockedCompareExchange(&slot->inUse, 0, 0) == 0) continue;
        EnterCriticalSection(&slot->lock);
        // The time is read under the lock: no byte noted after it.
        if (slot->inUse && IsHalfClosedPastLimit(&slot->halfClose, GetTickCount())) CloseConnection(i);
        LeaveCriticalSection(&slot->lock);
    }
}

void SizeSocketBuffers(SOCKET socket) {
    int size = SocketBufferBytes;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, (const char*)&size, sizeof size);
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, (const char*)&size, sizeof size);
}
