/*
 * Runs host-name lookups on a pool of worker threads fed by a fixed-size circular queue.
 * LookUpHost appends under QueueLock, starts a thread when queued lookups would outnumber idle
 * threads, and wakes one waiter. Each LookupThread takes the oldest entry, resolves it with the
 * lock released, and passes the result to the callback stored by InitLookupThreads, which must run
 * before any lookup. A thread that times out with nothing queued lowers Threads and ends.
 */
#include "lookup_threads_win32.h"

#include "host_lookup_win32.h"

// Room for every server of every slot, and as many again for lookups of
// uses that have ended meanwhile.
static const int QueueSize = 2 * MaxConnections * RouteServerCount;

static HostLookup Queue[QueueSize];
static int QueueHead;
static int QueueCount;
static CRITICAL_SECTION QueueLock;
static CONDITION_VARIABLE QueueChanged;
static int Threads;
static int IdleThreads;
static LookupAnswer Answer;

static DWORD WINAPI LookupThread(LPVOID) {
    EnterCriticalSection(&QueueLock);
    for (;;) {
        while (QueueCount == 0) {
            ++IdleThreads;
            BOOL woken = SleepConditionVariableCS(&QueueChanged, &QueueLock, LookupIdleMilliseconds);
            --IdleThreads;
            // A timeout can race with a new entry, so the thread ends only when the queue is still
            // empty; otherwise it takes the lookup.
            if (!woken && QueueCount == 0) {
                --Threads;
                LeaveCriticalSection(&QueueLock);
                return 0;
            }
        }
        HostLookup lookup = Queue[QueueHead];
        QueueHead = (QueueHead + 1) % QueueSize;
        --QueueCount;
        LeaveCriticalSection(&QueueLock);
        lookup.address = ResolveUpstreamHost(lookup.host);
        Answer(&lookup);
        EnterCriticalSection(&QueueLock);
    }
}

int InitLookupThreads(LookupAnswer answer) {
    InitializeCriticalSection(&QueueLock);
    InitializeConditionVariable(&QueueChanged);
    Answer = answer;
    return 1;
}

int LookUpHost(const HostLookup* lookup) {
    EnterCriticalSection(&QueueLock);
    if (QueueCount == QueueSize) {
        LeaveCriticalSection(&QueueLock);
        return 0;
    }
    // Every queued lookup has a thread of its own to take it, up to the limit.
    if (QueueCount + 1 > IdleThreads && Threads < LookupThreadLimit) {
        HANDLE thread = CreateThread(nullptr, 0, LookupThread, nullptr, 0, nullptr);
        if (thread != nullptr) {
            ++Threads;
            CloseHandle(thread);
        }
    }
    // Creating a thread can fail; with no thread alive, a queued lookup would never be taken.
    if (Threads == 0) {
        LeaveCriticalSection(&QueueLock);
        return 0;
    }
    Queue[(QueueHead + QueueCount) % QueueSize] = *lookup;
    ++QueueCount;
    WakeConditionVariable(&QueueChanged);
    LeaveCriticalSection(&QueueLock);
    return 1;
}
