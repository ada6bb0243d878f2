// Reads and writes of words that another process reads or writes at the
// same time (the shared table's lists, a relay's statistics): whole words,
// in order. A release store publishes everything written before it; an
// acquire load sees everything published before the store it reads.
#pragma once

#include <cstdint>

inline uint32_t LoadShared(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
inline uint64_t LoadShared(const uint64_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
inline void StoreShared(uint32_t* word, uint32_t value) { __atomic_store_n(word, value, __ATOMIC_RELEASE); }
inline void StoreShared(uint64_t* word, uint64_t value) { __atomic_store_n(word, value, __ATOMIC_RELEASE); }
inline void AddShared(uint64_t* word, uint64_t value) { __atomic_fetch_add(word, value, __ATOMIC_RELAXED); }

// Keeps the reads and writes before it ahead of those after it: a writer's
// odd sequence ahead of the body it writes, a reader's copy ahead of its
// second look at the sequence.
inline void SharedFence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

// Copies bytes another process may be writing; a torn copy is found by the
// caller's second look at the sequence word.
void CopySharedBytes(void* destination, const void* source, unsigned size);
