// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104), for sealing the
// catalogue's passwords and checking what the user's protection gives back.
#pragma once

#include <cstddef>
#include <cstdint>

const size_t Sha256Bytes = 32;
const size_t Sha256BlockBytes = 64;

struct Sha256 {
    uint32_t state[8];
    uint64_t length;  // bytes added so far
    unsigned char block[Sha256BlockBytes];
    size_t used;      // bytes waiting in block
};

void Sha256Start(Sha256* hash);
void Sha256Add(Sha256* hash, const void* bytes, size_t length);
void Sha256Finish(Sha256* hash, unsigned char digest[Sha256Bytes]);
void Sha256Of(const void* bytes, size_t length, unsigned char digest[Sha256Bytes]);

// An HMAC key with its two padded blocks hashed once, so that each message
// costs only its own blocks and the outer one.
struct HmacKey {
    Sha256 inner;
    Sha256 outer;
};

void HmacSetKey(HmacKey* hmac, const void* key, size_t length);
// A message in parts: HmacBegin, any number of Sha256Add, HmacEnd.
Sha256 HmacBegin(const HmacKey& hmac);
void HmacEnd(const HmacKey& hmac, Sha256* message, unsigned char mac[Sha256Bytes]);
void HmacOf(const HmacKey& hmac, const void* bytes, size_t length, unsigned char mac[Sha256Bytes]);

// Whether two byte runs are equal, in a time that does not depend on where
// they differ.
int SameBytes(const unsigned char* a, const unsigned char* b, size_t length);
