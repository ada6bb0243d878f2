// Passwords sealed with the catalogue's key: encrypt-then-MAC built on
// HMAC-SHA256. Sub-keys for encryption and authentication come from the key
// by HMAC; the keystream of a password is HMAC(encryption key, nonce ||
// block number); its tag is HMAC(authentication key, key id || nonce ||
// ciphertext) cut to 16 bytes. The key itself reaches the disk only framed
// (a magic, its id, the key, a SHA-256 check) and protected for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sha256.h"

const size_t CatalogueKeyBytes = 32;
const size_t KeyIdBytes = 8;
const size_t NonceBytes = 16;
const size_t SealTagBytes = 16;
// A password sealed: its nonce, its ciphertext (as long as the password)
// and its tag.
const size_t SealedOverheadBytes = NonceBytes + SealTagBytes;

// The catalogue's key as the save and the load hold it. line: its key line
// in the catalogue file, as read or as made; empty while there is no key.
struct CatalogueKey {
    unsigned char id[KeyIdBytes];
    unsigned char key[CatalogueKeyBytes];
    std::string line;
};

inline bool HasCatalogueKey(const CatalogueKey& key) { return !key.line.empty(); }

// The two sub-keys of a catalogue key, their pads hashed once.
struct SealingKeys {
    unsigned char id[KeyIdBytes];
    HmacKey encryption;
    HmacKey authentication;
};

void DeriveSealingKeys(const CatalogueKey& key, SealingKeys* keys);

// nonce || ciphertext || tag, into sealed (SealedOverheadBytes + the
// password's length). The nonce must never repeat under one key.
void SealPasswordInto(const SealingKeys& keys, const unsigned char nonce[NonceBytes], const std::string& password,
                      unsigned char* sealed);
std::string SealPassword(const SealingKeys& keys, const unsigned char nonce[NonceBytes], const std::string& password);
// The password of sealed bytes; 0 when they are too short or their tag
// does not match (cut, altered, or sealed with another key).
int OpenPassword(const SealingKeys& keys, const unsigned char* sealed, size_t length, std::string* password);

// What the user's protection is given for a key: a magic, the id, the key
// and the SHA-256 of the three; and the key back from such bytes, 0 unless
// they are exactly that frame for the id (the protection of another user
// may return any bytes).
std::string FrameCatalogueKey(const CatalogueKey& key);
int UnframeCatalogueKey(const std::string& framed, const unsigned char id[KeyIdBytes], CatalogueKey* key);

// Bytes as lower-case hex digits, and back: 0 for an odd length or any
// other character. ReadHexBytes fills at most capacity bytes and returns
// how many, or -1 (also when they would not fit).
std::string HexText(const unsigned char* bytes, size_t length);
void AppendHex(const unsigned char* bytes, size_t length, std::string* text);
int ReadHex(const char* text, size_t length, std::string* bytes);
int ReadHexBytes(const char* text, size_t length, unsigned char* bytes, size_t capacity);
