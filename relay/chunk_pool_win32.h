// The chunks' buffers: a small pool of free buffers, so that a read does
// not allocate each time, while idle connections hold none.
#pragma once

// Free buffers kept for the next reads; more are given back to the heap.
const int FreeChunksKept = 32;

// The pool's lock; before the first TakeChunkBytes.
void InitChunkPool();

// Buffers taken and not given back (for the tests and the benchmark host).
long ChunksInUse();
