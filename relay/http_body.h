// The body of a client's plain HTTP request, so that the relay passes on
// exactly the body and no byte of the client beyond it: nothing, a
// Content-Length's bytes, or a chunked body (RFC 9112, 7.1) up to and with
// its last chunk, trailer lines and empty line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum BodyKind { NoBody, LengthBody, ChunkedBody };

enum BodyState {
    BodyMore,      // more bytes belong to the body
    BodyComplete,  // the body has ended
    BodyMalformed  // the chunked framing is broken: end the connection
};

// The longest chunk-size line or trailer line, and the most bytes of all
// trailer lines.
const size_t MostChunkLineBytes = 4096;
const size_t MostTrailerBytes = 16 * 1024;

enum ChunkStep { ChunkSizeLine, ChunkData, ChunkDataEnd, ChunkTrailer };

struct BodyFraming {
    BodyKind kind = NoBody;
    BodyState state = BodyComplete;
    uint64_t remaining = 0;  // a length body's bytes, or a chunk's, still to come
    ChunkStep step = ChunkSizeLine;
    std::string line;        // the chunked line read so far
    size_t trailerBytes = 0;
};

BodyFraming NoBodyFraming();
BodyFraming LengthFraming(uint64_t length);
BodyFraming ChunkedFraming();

// The client's bytes that follow what the framing has seen: returns how
// many of the first ones belong to the body (pass those on, and nothing
// after them). Once complete or malformed, none does.
size_t TakeBody(BodyFraming* framing, const char* bytes, size_t length);
