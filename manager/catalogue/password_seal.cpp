/*
 * Seals passwords with a catalogue key and wraps that key for storage. DeriveSealingKeys turns the
 * key into two HMAC sub-keys plus its id, and SealPassword and OpenPassword use them to encrypt
 * and then authenticate. FrameCatalogueKey and UnframeCatalogueKey put the key between a magic and
 * a hash check, so that bytes coming back from the user's protection can be recognised. The hex
 * helpers turn bytes into text and back.
 */
#include "password_seal.h"

#include <cstring>

static const char* const EncryptionLabel = "Tessaron password encryption";
static const char* const AuthenticationLabel = "Tessaron password authentication";
static const unsigned char KeyFrameMagic[8] = {'T', 'S', 'R', 'N', 'K', 'E', 'Y', '1'};
// The frame is the magic, id, key and check laid end to end; with a 32-byte SHA-256 check that
// comes to 8 + 8 + 32 + 32 = 80 bytes.
static const size_t KeyFrameBytes = sizeof KeyFrameMagic + KeyIdBytes + CatalogueKeyBytes + Sha256Bytes;
static const size_t BlockNumberBytes = 4;

// Each sub-key is the HMAC of its label under the master key, so the two labels give two separate
// keys from one catalogue key.
static void SubKey(const HmacKey& master, const char* label, HmacKey* subKey) {
    unsigned char derived[Sha256Bytes];
    HmacOf(master, label, std::strlen(label), derived);
    HmacSetKey(subKey, derived, sizeof derived);
}

void DeriveSealingKeys(const CatalogueKey& key, SealingKeys* keys) {
    HmacKey master;
    HmacSetKey(&master, key.key, sizeof key.key);
    SubKey(master, EncryptionLabel, &keys->encryption);
    SubKey(master, AuthenticationLabel, &keys->authentication);
    std::memcpy(keys->id, key.id, KeyIdBytes);
}

// XORs the keystream of the nonce over the bytes.
static void ApplyKeystream(const HmacKey& encryption, const unsigned char* nonce, unsigned char* bytes, size_t length) {
    unsigned char input[NonceBytes + BlockNumberBytes];
    std::memcpy(input, nonce, NonceBytes);
    unsigned char stream[Sha256Bytes];
    // Each block of keystream is the HMAC of the nonce followed by a big-endian block number. A
    // 40-byte password uses block 0 and block 1 (input nonce || 00 00 00 01), and the second block
    // is used only for its last 8 bytes.
    for (size_t done = 0, block = 0; done < length; done += Sha256Bytes, ++block) {
        for (size_t i = 0; i < BlockNumberBytes; ++i)
            input[NonceBytes + i] = (unsigned char)(block >> (8 * (BlockNumberBytes - 1 - i)));
        HmacOf(encryption, input, sizeof input, stream);
        for (size_t i = 0; i < Sha256Bytes && done + i < length; ++i) bytes[done + i] ^= stream[i];
    }
}

static void Tag(const SealingKeys& keys, const unsigned char* nonceAndCipher, size_t length,
                unsigned char tag[Sha256Bytes]) {
    // Hashing the key id ahead of the nonce and ciphertext ties the tag to that id as well.
    Sha256 message = HmacBegin(keys.authentication);
    Sha256Add(&message, keys.id, KeyIdBytes);
    Sha256Add(&message, nonceAndCipher, length);
    HmacEnd(keys.authentication, &message, tag);
}

void SealPasswordInto(const SealingKeys& keys, const unsigned char nonce[NonceBytes], const std::string& password,
                      unsigned char* sealed) {
    std::memcpy(sealed, nonce, NonceBytes);
    std::memcpy(sealed + NonceBytes, password.data(), password.size());
    ApplyKeystream(keys.encryption, nonce, sealed + NonceBytes, password.size());
    unsigned char tag[Sha256Bytes];
    Tag(keys, sealed, NonceBytes + password.size(), tag);
    // Only the first SealTagBytes of the tag are stored, so the sealed size is nonce + password +
    // tag.
    std::memcpy(sealed + NonceBytes + password.size(), tag, SealTagBytes);
}

std::string SealPassword(const SealingKeys& keys, const unsigned char nonce[NonceBytes], const std::string& password) {
    // A 5-byte password seals to 16 + 5 + 16 = 37 bytes.
    std::string sealed(SealedOverheadBytes + password.size(), '\0');
    SealPasswordInto(keys, nonce, password, (unsigned char*)&sealed[0]);
    return sealed;
}

int OpenPassword(const SealingKeys& keys, const unsigned char* sealed, size_t length, std::string* password) {
    if (length < SealedOverheadBytes) return 0;
    size_t cipherLength = length - SealedOverheadBytes;
    unsigned char tag[Sha256Bytes];
    // The tag is checked before anything is decrypted, so altered or foreign bytes return 0 and
    // leave the password untouched.
    Tag(keys, sealed, NonceBytes + cipherLength, tag);
    if (!SameBytes(tag, sealed + NonceBytes + cipherLength, SealTagBytes)) return 0;
    password->assign((const char*)sealed + NonceBytes, cipherLength);
    // An empty password seals to exactly SealedOverheadBytes, passes the tag check here and opens
    // as empty text.
    if (cipherLength > 0) ApplyKeystream(keys.encryption, sealed, (unsigned char*)&(*password)[0], cipherLength);
    return 1;
}

static void FrameCheck(const unsigned char* framed, unsigned char check[Sha256Bytes]) {
    Sha256Of(framed, KeyFrameBytes - Sha256Bytes, check);
}

std::string FrameCatalogueKey(const CatalogueKey& key) {
    std::string framed(KeyFrameBytes, '\0');
    unsigned char* bytes = (unsigned char*)&framed[0];
    std::memcpy(bytes, KeyFrameMagic, sizeof KeyFrameMagic);
    std::memcpy(bytes + sizeof KeyFrameMagic, key.id, KeyIdBytes);
    std::memcpy(bytes + sizeof KeyFrameMagic + KeyIdBytes, key.key, CatalogueKeyBytes);
    FrameCheck(bytes, bytes + KeyFrameBytes - Sha256Bytes);
    return framed;
}

int UnframeCatalogueKey(const std::string& framed, const unsigned char id[KeyIdBytes], CatalogueKey* key) {
    if (framed.size() != KeyFrameBytes) return 0;
    const unsigned char* bytes = (const unsigned char*)framed.data();
    unsigned char check[Sha256Bytes];
    FrameCheck(bytes, check);
    // The check is computed first so all three tests can run together: bytes of another user's
    // protection fail on the magic, the id or the check.
    if (std::memcmp(bytes, KeyFrameMagic, sizeof KeyFrameMagic) != 0 ||
        std::memcmp(bytes + sizeof KeyFrameMagic, id, KeyIdBytes) != 0 ||
        !SameBytes(check, bytes + KeyFrameBytes - Sha256Bytes, Sha256Bytes))
        return 0;
    std::memcpy(key->id, id, KeyIdBytes);
    std::memcpy(key->key, bytes + sizeof KeyFrameMagic + KeyIdBytes, CatalogueKeyBytes);
    return 1;
}

void AppendHex(const unsigned char* bytes, size_t length, std::string* text) {
    static const char Digits[] = "0123456789abcdef";
    // Appends after whatever the text already holds, two digits per byte, so 0xA5 becomes "a5".
    size_t start = text->size();
    text->resize(start + 2 * length);
    char* out = &(*text)[start];
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = Digits[bytes[i] >> 4];
        out[2 * i + 1] = Digits[bytes[i] & 15];
    }
}

std::string HexText(const unsigned char* bytes, size_t length) {
    std::string text;
    AppendHex(bytes, length, &text);
    return text;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int ReadHexBytes(const char* text, size_t length, unsigned char* bytes, size_t capacity) {
    // The capacity is checked before any byte is written, so text that is too long leaves the
    // bytes untouched; a bad digit partway leaves the earlier bytes written.
    if (length % 2 != 0 || length / 2 > capacity) return -1;
    for (size_t i = 0; i < length; i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return -1;
        bytes[i / 2] = (unsigned char)(high * 16 + low);
    }
    return (int)(length / 2);
}

int ReadHex(const char* text, size_t length, std::string* bytes) {
    // Sized first so that the capacity passed on is exact. An empty text succeeds with empty
    // bytes; an odd length fails in ReadHexBytes and the bytes are cleared.
    bytes->assign(length / 2, '\0');
    if (length == 0) return 1;
    if (ReadHexBytes(text, length, (unsigned char*)&(*bytes)[0], bytes->size()) >= 0) return 1;
    bytes->clear();
    return 0;
}
