/*
 * Tracks where a client's plain request body ends, across any number of calls. One of the three
 * constructors sets up a BodyFraming. TakeBody then counts a length body down. For a chunked body
 * it walks the size line, the data, the data's line end and the trailer, and EndLine decides each
 * line once its LF has come. The framing keeps its partial line and counters between calls, so
 * bytes may arrive split at any point.
 */
#include "http_body.h"

// Hex digits a chunk size may have: sizes below 2^60.
static const size_t MostChunkSizeDigits = 15;

BodyFraming NoBodyFraming() { return BodyFraming(); }

BodyFraming LengthFraming(uint64_t length) {
    BodyFraming framing;
    framing.kind = LengthBody;
    framing.remaining = length;
    // A Content-Length of 0 is complete at once, so TakeBody passes nothing on.
    framing.state = length > 0 ? BodyMore : BodyComplete;
    return framing;
}

BodyFraming ChunkedFraming() {
    BodyFraming framing;
    framing.kind = ChunkedBody;
    framing.state = BodyMore;
    return framing;
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "1a3", then spaces or tabs and ";extensions", or nothing.
static int ReadChunkSize(const std::string& line, uint64_t* size) {
    size_t digits = 0;
    uint64_t value = 0;
    while (digits < line.size() && HexValue(line[digits]) >= 0) {
        // The check comes before the digit is added, so a sixteenth digit fails and value * 16
        // never overflows uint64_t.
        if (digits == MostChunkSizeDigits) return 0;
        value = value * 16 + (uint64_t)HexValue(line[digits]);
        ++digits;
    }
    if (digits == 0) return 0;
    size_t at = line.find_first_not_of(" \t", digits);
    // Anything after the digits other than spaces or tabs must begin an extension. Example: "1a3
    // ;x" gives 0x1a3 = 419, while "1a3x" is refused.
    if (at != std::string::npos && line[at] != ';') return 0;
    *size = value;
    return 1;
}

// A chunked line has ended (its LF read, its CR dropped): what it says.
static void EndLine(BodyFraming* framing) {
    // The line is moved out and cleared first, so the next line starts empty whichever step
    // follows.
    std::string line = framing->line;
    framing->line.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    switch (framing->step) {
    case ChunkSizeLine: {
        uint64_t size = 0;
        if (!ReadChunkSize(line, &size)) {
            framing->state = BodyMalformed;
        } else if (size == 0) {
            // A size of 0 is the last chunk; trailer lines follow until an empty one.
            framing->step = ChunkTrailer;
        } else {
            framing->remaining = size;
            framing->step = ChunkData;
        }
        break;
    }
    case ChunkDataEnd:
        // The CR LF after a chunk's data must be that line's only bytes; anything else is
        // malformed.
        if (!line.empty()) framing->state = BodyMalformed;
        framing->step = ChunkSizeLine;
        break;
    case ChunkTrailer:
        if (line.empty()) framing->state = BodyComplete;
        break;
    case ChunkData: break;
    }
}

// A byte of a chunked line.
static void TakeLineByte(BodyFraming* framing, char c) {
    // Trailer bytes are counted over all trailer lines, LFs included, before the per-line limit is
    // checked.
    if (framing->step == ChunkTrailer && ++framing->trailerBytes > MostTrailerBytes) {
        framing->state = BodyMalformed;
        return;
    }
    if (c == '\n') {
        EndLine(framing);
        return;
    }
    // The LF test comes first, so a line of exactly MostChunkLineBytes still ends; one more byte
    // is malformed.
    if (framing->line.size() >= MostChunkLineBytes) {
        framing->state = BodyMalformed;
        return;
    }
    framing->line += c;
}

size_t TakeBody(BodyFraming* framing, const char* bytes, size_t length) {
    if (framing->state != BodyMore) return 0;
    if (framing->kind == LengthBody) {
        // Example: remaining 10 and length 25 takes 10 and completes, and the 15 bytes after it
        // are not the body's.
        size_t taken = framing->remaining < length ? (size_t)framing->remaining : length;
        framing->remaining -= taken;
        if (framing->remaining == 0) framing->state = BodyComplete;
        return taken;
    }
    size_t at = 0;
    while (at < length && framing->state == BodyMore) {
        // Chunk data is skipped in one step, not byte by byte; only line bytes go through
        // TakeLineByte.
        if (framing->step == ChunkData) {
            size_t left = length - at;
            size_t taken = framing->remaining < left ? (size_t)framing->remaining : left;
            framing->remaining -= taken;
            at += taken;
            if (framing->remaining == 0) framing->step = ChunkDataEnd;
            continue;
        }
        TakeLineByte(framing, bytes[at]);
        ++at;
    }
    // A malformed framing gives 0 even for bytes taken earlier in this call, so none of them are
    // passed on.
    return framing->state == BodyMalformed ? 0 : at;
}
