/*
 * Computes SHA-256 digests in pieces, with HMAC-SHA256 built on top of them. A Sha256 value holds
 * the eight state words, a count of the bytes added and a partly filled block. Sha256Add passes
 * each full 64-byte block to Compress and keeps the rest. Sha256Finish pads the data, adds the bit
 * length and writes the state out. An HmacKey holds two hashes that have already taken their
 * padded key blocks, so each MAC copies the inner one, adds the message, then finishes into a copy
 * of the outer one.
 */
#include "sha256.h"

#include <cstring>

// The 64 constants that Compress adds, one per round, in this order.
static const uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The state every hash starts from; Sha256Start copies it.
static const uint32_t InitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Rotates right; bits must be 1 to 31, because a shift by 32 is undefined for a 32-bit value. The
// callers here pass 2 to 25.
static uint32_t Rotate(uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

// The first byte is the most significant, as the standard's byte order requires.
static uint32_t BigEndian32(const unsigned char* bytes) {
    return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

static void Compress(uint32_t state[8], const unsigned char block[Sha256BlockBytes]) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = BigEndian32(block + 4 * i);
    // The other 48 schedule words mix earlier ones, so every word depends on the whole block.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each round moves the working words down one place, and only e and a take new values.
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + RoundConstants[i] + w[i];
        uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The state is added to, not replaced, so each block builds on all the blocks before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void Sha256Start(Sha256* hash) {
    std::memcpy(hash->state, InitialState, sizeof InitialState);
    hash->length = 0;
    hash->used = 0;
}

void Sha256Add(Sha256* hash, const void* bytes, size_t length) {
    const unsigned char* next = (const unsigned char*)bytes;
    hash->length += length;
    if (hash->used > 0) {
        // Fills the pending block first. Example: used 60 and length 10 give step 4, which fills
        // the block and compresses it; the loop below then gets 6 bytes, and these become the new
        // pending block.
        size_t step = Sha256BlockBytes - hash->used < length ? Sha256BlockBytes - hash->used : length;
        std::memcpy(hash->block + hash->used, next, step);
        hash->used += step;
        next += step;
        length -= step;
        // The input did not fill the block, so it waits with used raised and nothing compressed.
        if (hash->used < Sha256BlockBytes) return;
        Compress(hash->state, hash->block);
        hash->used = 0;
    }
    // Whole blocks are compressed straight from the caller's bytes, with no copy.
    for (; length >= Sha256BlockBytes; next += Sha256BlockBytes, length -= Sha256BlockBytes)
        Compress(hash->state, next);
    // The rest, under 64 bytes, waits for the next Add or for Finish; a length of 0 leaves used at
    // 0.
    std::memcpy(hash->block, next, length);
    hash->used = length;
}

void Sha256Finish(Sha256* hash, unsigned char digest[Sha256Bytes]) {
    uint64_t bits = hash->length * 8;
    static const unsigned char Padding[Sha256BlockBytes] = {0x80};
    // The 0x80 byte, zeros up to 56 bytes into a block, the length in bits.
    size_t pad = hash->used < 56 ? 56 - hash->used : 120 - hash->used;
    // The pad always leaves exactly 8 bytes free in the last block. With used 10 it adds 46,
    // making 56. With used 60 it adds 60: one block is compressed and 56 bytes are left.
    Sha256Add(hash, Padding, pad);
    unsigned char length[8];
    // The bit length is written most significant byte first, and it completes the final block.
    for (int i = 0; i < 8; ++i) length[i] = (unsigned char)(bits >> (56 - 8 * i));
    Sha256Add(hash, length, sizeof length);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = (unsigned char)(hash->state[i] >> 24);
        digest[4 * i + 1] = (unsigned char)(hash->state[i] >> 16);
        digest[4 * i + 2] = (unsigned char)(hash->state[i] >> 8);
        digest[4 * i + 3] = (unsigned char)hash->state[i];
    }
}

void Sha256Of(const void* bytes, size_t length, unsigned char digest[Sha256Bytes]) {
    Sha256 hash;
    Sha256Start(&hash);
    Sha256Add(&hash, bytes, length);
    Sha256Finish(&hash, digest);
}

void HmacSetKey(HmacKey* hmac, const void* key, size_t length) {
    // Starts zeroed, so a shorter key is padded with zeros to a full block.
    unsigned char block[Sha256BlockBytes] = {};
    // A key longer than a block is hashed first.
    if (length > Sha256BlockBytes) Sha256Of(key, length, block);
    else std::memcpy(block, key, length);
    unsigned char pad[Sha256BlockBytes];
    // The key block XORed with 0x36 starts the inner hash; with 0x5c below it starts the outer
    // hash.
    for (size_t i = 0; i < Sha256BlockBytes; ++i) pad[i] = block[i] ^ 0x36;
    Sha256Start(&hmac->inner);
    Sha256Add(&hmac->inner, pad, sizeof pad);
    for (size_t i = 0; i < Sha256BlockBytes; ++i) pad[i] = block[i] ^ 0x5c;
    Sha256Start(&hmac->outer);
    Sha256Add(&hmac->outer, pad, sizeof pad);
}

// Hands back a copy, so one key serves any number of messages.
Sha256 HmacBegin(const HmacKey& hmac) { return hmac.inner; }

void HmacEnd(const HmacKey& hmac, Sha256* message, unsigned char mac[Sha256Bytes]) {
    unsigned char inner[Sha256Bytes];
    // Finishes the caller's message hash. The outer hash is copied so the key stays reusable.
    Sha256Finish(message, inner);
    Sha256 outer = hmac.outer;
    Sha256Add(&outer, inner, sizeof inner);
    Sha256Finish(&outer, mac);
}

void HmacOf(const HmacKey& hmac, const void* bytes, size_t length, unsigned char mac[Sha256Bytes]) {
    Sha256 message = HmacBegin(hmac);
    Sha256Add(&message, bytes, length);
    HmacEnd(hmac, &message, mac);
}

int SameBytes(const unsigned char* a, const unsigned char* b, size_t length) {
    unsigned char difference = 0;
    // Gathers every byte's difference over the whole length instead of returning at the first
    // mismatch; a length of 0 counts as equal.
    for (size_t i = 0; i < length; ++i) difference |= a[i] ^ b[i];
    return difference == 0;
}
