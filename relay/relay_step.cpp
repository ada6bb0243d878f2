#include "relay_step.h"

int HasPendingChunk(const RelayChunk* chunk) {
    return chunk->length != 0 && chunk->sent < chunk->length;
}

// Sends the rest of the pending chunk. Returns 1 when it has gone out whole,
// 0 when the destination cannot take more now, -1 on failure.
static int SendPending(RelaySocket destination, RelayChunk* chunk) {
    while (HasPendingChunk(chunk)) {
        int taken = StreamSend(destination, chunk->bytes + chunk->sent, chunk->length - chunk->sent);
        if (taken == StreamWouldBlock) return 0;
        // A send that takes nothing without blocking would never be
        // reported again; it counts as a failure.
        if (taken <= 0) return -1;
        chunk->sent += taken;
        chunk->carried += (uint32_t)taken;
    }
    if (!chunk->keep) {
        chunk->sent = 0;
        chunk->length = 0;
    }
    return 1;
}

// The source has ended: the end goes on to the destination, unless the
// source may still be given up and never gave a byte.
static RelayStepOutcome EndDirection(RelaySocket destination, RelayChunk* chunk) {
    if (chunk->tentative && !chunk->receivedAny) return RelaySourceFailed;
    StreamShutdownSend(destination);
    chunk->ended = 1;
    return RelayEnded;
}

// Where the next read goes: after the kept bytes while there is room, else
// (and when nothing is kept) at the start.
static int ReadOffset(const RelayChunk* chunk) {
    return chunk->keep && chunk->length < ChunkSize ? chunk->length : 0;
}

void ReleaseChunkBytes(RelayChunk* chunk) {
    if (chunk->bytes != nullptr) GiveChunkBytes(chunk->bytes);
    chunk->bytes = nullptr;
    chunk->sent = 0;
    chunk->length = 0;
}

static RelayStepOutcome CarryChunks(RelaySocket source, RelaySocket destination, RelayChunk* chunk) {
    if (chunk->ended) return RelayEnded;
    // A closing source is read to its end: its close has been reported
    // once, and an end with no bytes before it brings no read report, so a
    // step that stopped at the chunk limit would leave the end unread. What
    // it still holds is bounded by its receive buffer.
    for (int read = 0; read < ChunksPerStep || chunk->sourceClosing; ++read) {
        int sentWhole = SendPending(destination, chunk);
        if (sentWhole < 0) return RelayDestinationFailed;
        if (sentWhole == 0) return RelayWaiting;

        if (chunk->bytes == nullptr) chunk->bytes = TakeChunkBytes();
        if (chunk->bytes == nullptr) return RelayOutOfMemory;
        int offset = ReadOffset(chunk);
        int room = ChunkSize - offset;
        int received = StreamReceive(source, chunk->bytes + offset, room);
        if (received == StreamEnded) return EndDirection(destination, chunk);
        if (received == StreamWouldBlock) {
            // After an orderly close nothing more can arrive.
            if (chunk->sourceClosing) return EndDirection(destination, chunk);
            return RelayWaiting;
        }
        if (received < 0) return RelaySourceFailed;
        chunk->receivedAny = 1;
        // Bytes beyond a full kept chunk: what was kept is gone now.
        if (chunk->keep && offset == 0 && chunk->length == ChunkSize) chunk->keep = 0;
        if (chunk->keep) {
            chunk->length = offset + received;
        } else {
            chunk->length = received;
            chunk->sent = 0;
        }
        // A short read has most likely emptied the source: pass it on and
        // wait for the source to report more, rather than asking again only
        // to hear that it would block. A closing source is read to its end,
        // and a kept one once more, so that an end that came with its bytes
        // is read with them.
        if (received < room && !chunk->sourceClosing && !chunk->keep) {
            int sent = SendPending(destination, chunk);
            return sent < 0 ? RelayDestinationFailed : RelayWaiting;
        }
    }
    // The last chunk read still has to go out; a receive has been made, so
    // the source reports again if it holds more.
    int sentWhole = SendPending(destination, chunk);
    if (sentWhole < 0) return RelayDestinationFailed;
    return RelayWaiting;
}

RelayStepOutcome RelayStep(RelaySocket source, RelaySocket destination, RelayChunk* chunk) {
    RelayStepOutcome outcome = CarryChunks(source, destination, chunk);
    // Nothing pending and nothing kept: the buffer goes back until the next read.
    if (!chunk->keep && !HasPendingChunk(chunk)) ReleaseChunkBytes(chunk);
    return outcome;
}
