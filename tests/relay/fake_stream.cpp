/*
 * Stands in for the relay's stream calls with FakeSocket objects, whose pointers are cast to and
 * from RelaySocket. A receive counts itself and yields incoming bytes from readPosition on. A send
 * stores only what fits in sendRoom. The chunk pool counts buffers taken and given, so tests can
 * see what is held.
 */
#include "fake_stream.h"

#include <algorithm>

FakeSocket* Fake(RelaySocket socket) { return reinterpret_cast<FakeSocket*>(socket); }

RelaySocket AsSocket(FakeSocket* fake) { return reinterpret_cast<RelaySocket>(fake); }

int StreamReceive(RelaySocket source, char* buffer, int size) {
    FakeSocket* fake = Fake(source);
    ++fake->receives;
    if (fake->receiveFails) return StreamFailed;
    size_t left = fake->incoming.size() - fake->readPosition;
    // With nothing left, a receive gives StreamEnded once the peer has closed, and
    // StreamWouldBlock otherwise.
    if (left == 0) return fake->peerClosed ? StreamEnded : StreamWouldBlock;
    size_t count = std::min(left, (size_t)size);
    fake->incoming.copy(buffer, count, fake->readPosition);
    fake->readPosition += count;
    return (int)count;
}

int StreamSend(RelaySocket destination, const char* bytes, int size) {
    FakeSocket* fake = Fake(destination);
    if (fake->sendFails) return StreamFailed;
    // A send after shutdown is recorded before the room check, so even a send that would block
    // counts.
    if (fake->shutDown) fake->sentAfterShutdown = true;
    if (fake->sendRoom == 0) return StreamWouldBlock;
    int count = std::min(size, fake->sendRoom);
    fake->sendRoom -= count;
    fake->received.append(bytes, count);
    return count;
}

void StreamShutdownSend(RelaySocket destination) { Fake(destination)->shutDown = true; }

FakeChunkPool ChunkPool;

char* TakeChunkBytes() {
    if (ChunkPool.refuses) return nullptr;
    ++ChunkPool.taken;
    return new char[ChunkSize];
}

void GiveChunkBytes(char* bytes) {
    ++ChunkPool.given;
    delete[] bytes;
}
