#include "shared_memory.h"

void CopySharedBytes(void* destination, const void* source, unsigned size) {
    // Volatile: every byte is read from memory, as it stands at that moment.
    const volatile unsigned char* from = (const volatile unsigned char*)source;
    unsigned char* to = (unsigned char*)destination;
    for (unsigned i = 0; i < size; ++i) to[i] = from[i];
}
