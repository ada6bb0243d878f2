#include "socket_waiting_win32.h"

static const int Groups = MaxConnections / SlotsPerWaiter;
static const int EventsPerGroup = 2 * SlotsPerWaiter;

struct WaitingGroup {
    // The client side's event of slot k of the group at 2k, the upstream
    // side's at 2k + 1. Written before the group's thread starts and the
    // group is marked made; never changed after.
    HANDLE events[EventsPerGroup];
    volatile LONG made;
};

static WaitingGroup WaitingGroups[Groups];
static CRITICAL_SECTION MakingLock;
static SideWoken Woken;

static HANDLE EventOf(int slot, ConnectionSide side) {
    return WaitingGroups[slot / SlotsPerWaiter].events[2 * (slot % SlotsPerWaiter) + side];
}

static long NetworkEvents(int interest) {
    long events = 0;
    if (interest & WantsRead) events |= FD_READ;
    if (interest & WantsWrite) events |= FD_WRITE;
    if (interest & WantsClose) events |= FD_CLOSE;
    if (interest & WantsConnect) events |= FD_CONNECT;
    return events;
}

// Waits for the group's events, starting the search after the one served
// last: the wait reports the lowest signalled handle, so a fixed order would
// serve low slots first and keep busy connections ahead of the rest.
static DWORD WINAPI WaitingThread(LPVOID parameter) {
    int group = (int)(INT_PTR)parameter;
    const HANDLE* events = WaitingGroups[group].events;
    int nextStart = 0;
    HANDLE rotated[EventsPerGroup];
    for (;;) {
        for (int k = 0; k < EventsPerGroup; ++k) rotated[k] = events[(nextStart + k) % EventsPerGroup];
        DWORD woken = WaitForMultipleObjects(EventsPerGroup, rotated, FALSE, INFINITE);
        if (woken >= WAIT_OBJECT_0 + EventsPerGroup) {
            Sleep(10);
            continue;
        }
        int k = (nextStart + (int)(woken - WAIT_OBJECT_0)) % EventsPerGroup;
        nextStart = (k + 1) % EventsPerGroup;
        Woken(group * SlotsPerWaiter + k / 2, (ConnectionSide)(k % 2));
    }
}

int InitSocketWaiting(SideWoken woken) {
    InitializeCriticalSection(&MakingLock);
    Woken = woken;
    return 1;
}

static int MakeGroup(int group) {
    WaitingGroup* made = &WaitingGroups[group];
    for (int k = 0; k < EventsPerGroup; ++k) {
        made->events[k] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (made->events[k] == nullptr) return 0;
    }
    HANDLE thread = CreateThread(nullptr, 0, WaitingThread, (LPVOID)(INT_PTR)group, 0, nullptr);
    if (thread == nullptr) return 0;
    CloseHandle(thread);
    return 1;
}

int PrepareSlotWaiting(int slot) {
    int group = slot / SlotsPerWaiter;
    if (InterlockedCompareExchange(&WaitingGroups[group].made, 0, 0)) return 1;
    EnterCriticalSection(&MakingLock);
    int made = WaitingGroups[group].made != 0;
    if (!made) {
        // Events made before a thread that failed stay for the next try.
        for (HANDLE& event : WaitingGroups[group].events) {
            if (event != nullptr) CloseHandle(event);
            event = nullptr;
        }
        made = MakeGroup(group);
        if (made) InterlockedExchange(&WaitingGroups[group].made, 1);
    }
    LeaveCriticalSection(&MakingLock);
    return made;
}

int WatchSocket(int slot, ConnectionSide side, SOCKET socket, int interest) {
    return WSAEventSelect(socket, EventOf(slot, side), NetworkEvents(interest)) == 0;
}

void ClearSlotWakeUps(int slot) {
    if (!InterlockedCompareExchange(&WaitingGroups[slot / SlotsPerWaiter].made, 0, 0)) return;
    ResetEvent(EventOf(slot, ClientSide));
    ResetEvent(EventOf(slot, UpstreamSide));
}

void ReadSideEvents(int slot, ConnectionSide side, const SOCKET* sockets, int count, WSANETWORKEVENTS* events) {
    HANDLE event = EventOf(slot, side);
    // With one socket the enquiry resets the event as it reads; with
    // several the event is reset first and each socket asked without it,
    // so that a report made meanwhile sets it again.
    if (count != 1) ResetEvent(event);
    HANDLE resetBy = count == 1 ? event : nullptr;
    for (int k = 0; k < count; ++k) {
        if (WSAEnumNetworkEvents(sockets[k], resetBy, &events[k]) != 0) {
            ZeroMemory(&events[k], sizeof events[k]);
            if (count == 1) ResetEvent(event);
        }
    }
}

HANDLE SideWakeUpEvent(int slot, ConnectionSide side) { return EventOf(slot, side); }
