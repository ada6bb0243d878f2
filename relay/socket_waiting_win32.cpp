#include "socket_waiting_win32.h"

// A waiting thread's stack: its calls are shallow.
static const SIZE_T WaitingStackBytes = 64 * 1024;

struct WaitingGroup {
    // The event of slot k of the group. Written before the group's thread
    // starts and the group is marked made; never changed after.
    HANDLE events[SlotsPerWaiter];
    volatile LONG made;
};

static WaitingGroup Groups[WaitingGroups];
static CRITICAL_SECTION MakingLock;
static SlotWoken Woken;

static HANDLE EventOf(int slot) { return Groups[slot / SlotsPerWaiter].events[slot % SlotsPerWaiter]; }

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
    const HANDLE* events = Groups[group].events;
    int nextStart = 0;
    HANDLE rotated[SlotsPerWaiter];
    for (;;) {
        for (int k = 0; k < SlotsPerWaiter; ++k) rotated[k] = events[(nextStart + k) % SlotsPerWaiter];
        DWORD woken = WaitForMultipleObjects(SlotsPerWaiter, rotated, FALSE, INFINITE);
        if (woken >= WAIT_OBJECT_0 + SlotsPerWaiter) {
            Sleep(10);
            continue;
        }
        int k = (nextStart + (int)(woken - WAIT_OBJECT_0)) % SlotsPerWaiter;
        nextStart = (k + 1) % SlotsPerWaiter;
        Woken(group * SlotsPerWaiter + k);
    }
}

int InitSocketWaiting(SlotWoken woken) {
    InitializeCriticalSection(&MakingLock);
    Woken = woken;
    return 1;
}

static int MakeGroup(int group) {
    WaitingGroup* made = &Groups[group];
    for (HANDLE& event : made->events) {
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr) return 0;
    }
    HANDLE thread = CreateThread(nullptr, WaitingStackBytes, WaitingThread, (LPVOID)(INT_PTR)group,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return 0;
    CloseHandle(thread);
    return 1;
}

int PrepareSlotWaiting(int slot) {
    int group = slot / SlotsPerWaiter;
    if (InterlockedCompareExchange(&Groups[group].made, 0, 0)) return 1;
    EnterCriticalSection(&MakingLock);
    int made = Groups[group].made != 0;
    if (!made) {
        // Events of a try whose thread could not be had are made afresh.
        for (HANDLE& event : Groups[group].events) {
            if (event != nullptr) CloseHandle(event);
            event = nullptr;
        }
        made = MakeGroup(group);
        if (made) InterlockedExchange(&Groups[group].made, 1);
    }
    LeaveCriticalSection(&MakingLock);
    return made;
}

int WatchSocket(int slot, SOCKET socket, int interest) {
    return WSAEventSelect(socket, EventOf(slot), NetworkEvents(interest)) == 0;
}

void ClearSlotWakeUps(int slot) {
    if (InterlockedCompareExchange(&Groups[slot / SlotsPerWaiter].made, 0, 0)) ResetEvent(EventOf(slot));
}

void ReadSlotEvents(int slot, const SOCKET* sockets, int count, WSANETWORKEVENTS* events) {
    HANDLE event = EventOf(slot);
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

HANDLE SlotWakeUpEvent(int slot) { return EventOf(slot); }
