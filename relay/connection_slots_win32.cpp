/*
 * Keeps the fixed table of relay connection slots and their lifetimes. A free-slot bitmap, one
 * 64-bit word per waiting group, with a count of taken slots per word, lets NextFreeSlot pick a
 * slot in the least loaded group. TakeSlot claims the slot and CloseConnection releases it, waking
 * the accepting thread through SlotFreedEvent. A second bitmap, changed only with interlocked
 * operations, lists the slots the stagger thread watches. InitConnectionSlots runs before any
 * other call here, since it creates the lock and the event.
 */
#include "connection_slots_win32.h"

#include <cstdint>

#include "chunk_pool_win32.h"
#include "proxy_connection_win32.h"
#include "relay_state_win32.h"
#include "socket_waiting_win32.h"

// Sockets pass between SOCKET and RelaySocket by cast, so an empty side must be the same value in
// both types.
static_assert(INVALID_SOCKET == (SOCKET)NoRelaySocket, "a side without a socket");

RelayConnection Connections[MaxConnections];

// One bit per slot, set while the slot is free, and the taken slots of each
// word; under FreeSlotsLock. A word is a waiting group.
static const int SlotsPerWord = 64;
static_assert(SlotsPerWord == SlotsPerWaiter, "a word of the bitmap is a waiting group");
static uint64_t FreeSlots[MaxConnections / SlotsPerWord];
static int TakenInWord[MaxConnections / SlotsPerWord];
static CRITICAL_SECTION FreeSlotsLock;
// Set whenever a slot frees, for the accepting thread waiting on a full table.
static HANDLE SlotFreedEvent;

static void MarkFree(int i, int free) {
    uint64_t bit = (uint64_t)1 << (i % SlotsPerWord);
    EnterCriticalSection(&FreeSlotsLock);
    uint64_t* word = &FreeSlots[i / SlotsPerWord];
    // The bit and the count change only when the state really changes, so marking a slot twice
    // keeps TakenInWord in step with the bits.
    int wasFree = (*word & bit) != 0;
    if (free && !wasFree) {
        *word |= bit;
        --TakenInWord[i / SlotsPerWord];
    } else if (!free && wasFree) {
        *word &= ~bit;
        ++TakenInWord[i / SlotsPerWord];
    }
    LeaveCriticalSection(&FreeSlotsLock);
}

// One bit per slot the stagger thread is to watch.
static volatile LONG64 StaggerWords[MaxConnections / SlotsPerWord];

int WatchForStagger(int i) {
    LONG64 bit = (LONG64)1 << (i % SlotsPerWord);
    // The OR returns the word's old value, so only the call that set the bit returns 1 and a slot
    // joins the watch once.
    return (InterlockedOr64(&StaggerWords[i / SlotsPerWord], bit) & bit) == 0;
}

void ForgetStagger(int i) {
    LONG64 bit = (LONG64)1 << (i % SlotsPerWord);
    InterlockedAnd64(&StaggerWords[i / SlotsPerWord], ~bit);
}

int SlotsWatchedForStagger(int* slots) {
    int count = 0;
    for (int w = 0; w < MaxConnections / SlotsPerWord; ++w) {
        // Swapping 0 for 0 reads the word atomically without changing it. slots must have room for
        // MaxConnections entries.
        uint64_t bits = (uint64_t)InterlockedCompareExchange64(&StaggerWords[w], 0, 0);
        for (int bit = 0; bits != 0; ++bit, bits >>= 1) {
            if (bits & 1) slots[count++] = w * SlotsPerWord + bit;
        }
    }
    return count;
}

static void ClearSlot(int i) {
    ClearConnection(&Connections[i].record);
    ForgetStagger(i);
}

int InitConnectionSlots() {
    InitializeCriticalSection(&FreeSlotsLock);
    for (int i = 0; i < MaxConnections; ++i) {
        InitializeCriticalSection(&Connections[i].lock);
        Connections[i].inUse = 0;
        Connections[i].use = 0;
        Connections[i].proxy = nullptr;
        ClearSlot(i);
    }
    // Every slot starts free. TakenInWord starts at zero as a static array.
    for (uint64_t& word : FreeSlots) word = ~(uint64_t)0;
    InitChunkPool();
    // An auto-reset event: each SetEvent releases one waiting thread.
    SlotFreedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return SlotFreedEvent != nullptr;
}

int NextFreeSlot() {
    int found = -1;
    EnterCriticalSection(&FreeSlotsLock);
    int best = -1;
    for (int w = 0; w < MaxConnections / SlotsPerWord; ++w) {
        // The word with the fewest taken slots wins, the earlier one on ties, and then its lowest
        // free bit. With 10 taken in word 0 and 3 in word 1, the slot is 64 plus word 1's first
        // free bit. The slot is not marked taken here; TakeSlot does that.
        if (FreeSlots[w] != 0 && (best < 0 || TakenInWord[w] < TakenInWord[best])) best = w;
    }
    if (best >= 0) {
        uint64_t bits = FreeSlots[best];
        int bit = 0;
        while ((bits & 1) == 0) {
            bits >>= 1;
            ++bit;
        }
        found = best * SlotsPerWord + bit;
    }
    LeaveCriticalSection(&FreeSlotsLock);
    return found;
}

int WaitForFreeSlot() {
    int i;
    while ((i = NextFreeSlot()) < 0) WaitForSingleObject(SlotFreedEvent, INFINITE);
    return i;
}

int TakeSlot(int i, SOCKET client, int proxyMode) {
    RelayConnection* slot = &Connections[i];
    // On failure the return comes before MarkFree, so the slot stays free.
    if (!PrepareSlotWaiting(i)) return 0;
    ClearSlot(i);
    ClearSlotWakeUps(i);
    AcceptConnection(&slot->record, (RelaySocket)client, proxyMode);
    ++slot->use;
    MarkFree(i, 0);
    // inUse is set last, after the record is ready, because CloseHalfClosedPastLimit reads it
    // before taking the slot's lock.
    InterlockedExchange(&slot->inUse, 1);
    return 1;
}

void CloseConnection(int i) {
    RelayConnection* slot = &Connections[i];
    RelayConnectionRecord* record = &slot->record;
    // The port's choice hears of the end while the host is still known.
    if (record->phase != PhaseNone && record->phase != PhaseClosing) NoteChoiceOfSlot(i, ChoiceConnectionEnded);
    EnterPhase(record, PhaseClosing);
    for (RelaySocket s : record->connecting) {
        if (s != NoRelaySocket) closesocket((SOCKET)s);
    }
    if (record->sides[UpstreamSide].socket != NoRelaySocket) closesocket((SOCKET)record->sides[UpstreamSide].socket);
    if (record->sides[ClientSide].socket != NoRelaySocket) closesocket((SOCKET)record->sides[ClientSide].socket);
    for (ConnectionSideState& side : record->sides) ReleaseChunkBytes(&side.chunk);
    FreeProxyExchange(slot->proxy);
    slot->proxy = nullptr;
    ClearSlot(i);
    ClearSlotWakeUps(i);
    // Only the call that turns inUse from 1 to 0 frees the slot, counts the close and wakes a
    // waiter, so a repeated close frees it once.
    if (InterlockedExchange(&slot->inUse, 0) != 0) {
        MarkFree(i, 1);
        CountClosed(Relay.statistics);
        SetEvent(SlotFreedEvent);
    }
}

void CloseHalfClosedPastLimit() {
    for (int i = 0; i < MaxConnections; ++i) {
        RelayConnection* slot = &Connections[i];
        // Free slots are skipped without taking their lock. inUse is checked again under the lock,
        // since it may have changed in between.
        if (InterlockedCompareExchange(&slot->inUse, 0, 0) == 0) continue;
        EnterCriticalSection(&slot->lock);
        // The time is read under the lock: no byte noted after it.
        RelayTicks now = GetTickCount();
        if (slot->inUse && IsHalfClosedPastLimit(&slot->record.halfClose, now)) CloseConnection(i);
        // inUse is read again because the close on the line above may have ended the connection.
        if (slot->inUse && IsHandshakePastLimit(&slot->record, now)) HandshakeTimedOut(i);
        LeaveCriticalSection(&slot->lock);
    }
}

void SizeSocketBuffers(SOCKET socket) {
    int size = SocketBufferBytes;
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, (const char*)&size, sizeof size);
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, (const char*)&size, sizeof size);
}
