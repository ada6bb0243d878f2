/*
 * Hands out buffers of ChunkSize bytes, from a lock-guarded stack of up to FreeChunksKept free
 * ones or else from malloc. An interlocked counter tracks the buffers that are out.
 */
#include "chunk_pool_win32.h"

#include <windows.h>

#include <cstdlib>

#include "relay_step.h"

static CRITICAL_SECTION PoolLock;
static char* FreeChunks[FreeChunksKept];
static int FreeCount;
static volatile LONG InUse;

void InitChunkPool() { InitializeCriticalSection(&PoolLock); }

char* TakeChunkBytes() {
    char* bytes = nullptr;
    EnterCriticalSection(&PoolLock);
    // The stack is last in, first out, so the buffer freed most recently is reused first.
    if (FreeCount > 0) bytes = FreeChunks[--FreeCount];
    LeaveCriticalSection(&PoolLock);
    if (bytes == nullptr) bytes = (char*)malloc(ChunkSize);
    // Only a buffer actually handed out is counted; a failed malloc returns nullptr uncounted.
    if (bytes != nullptr) InterlockedIncrement(&InUse);
    return bytes;
}

void GiveChunkBytes(char* bytes) {
    InterlockedDecrement(&InUse);
    EnterCriticalSection(&PoolLock);
    if (FreeCount < FreeChunksKept) {
        FreeChunks[FreeCount++] = bytes;
        bytes = nullptr;
    }
    LeaveCriticalSection(&PoolLock);
    // A buffer kept in the pool has been set to nullptr, so this free does nothing; only a buffer
    // beyond FreeChunksKept returns to the heap.
    free(bytes);
}

// Comparing with 0 and exchanging 0 reads the counter atomically without changing it.
long ChunksInUse() { return InterlockedCompareExchange(&InUse, 0, 0); }
