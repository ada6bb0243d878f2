// One direction of a relayed connection: bytes read from a source socket
// pass in chunks to a destination socket. Both directions of a connection
// use the same step, each with its own chunk.
#pragma once

#include <cstdint>

typedef uintptr_t RelaySocket;

const int ChunkSize = 65535;

// What a stream call returns besides a byte count.
const int StreamEnded = 0;         // receive: the peer closed its sending side
const int StreamWouldBlock = -1;   // nothing now; the socket reports when it can go on
const int StreamFailed = -2;       // reset or any other error

// The socket calls the step makes; the product implements them on Winsock,
// the tests on scripted fakes.
int StreamReceive(RelaySocket source, char* buffer, int size);
int StreamSend(RelaySocket destination, const char* bytes, int size);
void StreamShutdownSend(RelaySocket destination);

// The chunks' buffers of ChunkSize bytes: a chunk takes one when a read needs
// it and gives it back once it holds nothing pending and nothing kept, so
// that an idle connection holds no buffer. TakeChunkBytes gives nullptr when
// none can be had.
char* TakeChunkBytes();
void GiveChunkBytes(char* bytes);

struct RelayChunk {
    char* bytes;        // ChunkSize bytes while data flows (TakeChunkBytes); else nullptr
    int sent;           // how much of the chunk the destination has taken
    int length;         // how many bytes the chunk holds; 0 when none is pending
    int sourceClosing;  // the source reported its orderly close: read it dry
    int ended;          // the end of the stream has been passed on
    uint32_t carried;   // bytes the destination has taken in all (wraps around)
    // The bytes passed on stay in the chunk, and further reads go after
    // them, so that they can be sent again from the start to another
    // destination. Cleared (for good) once bytes beyond a full chunk arrive.
    int keep;
    // The source may still be given up for another: its end or failure
    // before its first byte is reported (RelaySourceFailed), not passed on.
    int tentative;
    int receivedAny;  // the source has given at least one byte
};

enum RelayStepOutcome {
    RelayWaiting,           // the sockets will report when the step can go on
    RelayEnded,             // the source's end has reached the destination (half-close)
    RelaySourceFailed,      // the source failed, or ended before its first byte while tentative
    RelayDestinationFailed, // a send to the destination failed
    RelayOutOfMemory        // no buffer could be had for a read
};

// Chunks read and passed on in one step before the step yields, so that one
// busy connection does not hold up the others: twice what a socket's buffer
// holds. With 16, a burst of new connections waited longer to be accepted.
const int ChunksPerStep = 8;

int HasPendingChunk(const RelayChunk* chunk);

// Gives the chunk's buffer back (if it has one) and leaves it without.
void ReleaseChunkBytes(RelayChunk* chunk);

// Sends what is pending, then reads and passes on further chunks until a
// read comes back short (the source has nothing more now; a kept chunk reads
// once more, to take an end that came with its bytes), the destination
// cannot take more, ChunksPerStep chunks have gone (not for a closing source,
// which is read to its end), or the source has ended (then the destination's
// sending side is shut down). Every way out leaves a report to come: a
// receive has been made, or a send would block. A kept chunk fills up across
// reads and is sent on as it grows; a read beyond the full chunk starts it
// afresh and clears keep. The chunk's buffer is taken for the first read and
// given back at the end of a step that leaves nothing pending and nothing
// kept.
RelayStepOutcome RelayStep(RelaySocket source, RelaySocket destination, RelayChunk* chunk);
