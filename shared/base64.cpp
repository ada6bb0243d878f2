/*
 * Encodes bytes as Base64 text, three bytes to four characters.
 */
#include "base64.h"

static const char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static const char Base64Padding = '=';

std::string Base64Encode(const std::string& bytes) {
    std::string text;
    // The exact output size: 5 bytes make 2 groups, which is 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        // The unsigned char casts keep bytes from 128 up from spreading sign bits into the group.
        unsigned group = (unsigned char)bytes[at] << 16 | (unsigned char)bytes[at + 1] << 8 | (unsigned char)bytes[at + 2];
        text += Base64Digits[group >> 18];
        text += Base64Digits[(group >> 12) & 63];
        text += Base64Digits[(group >> 6) & 63];
        text += Base64Digits[group & 63];
    }
    size_t left = bytes.size() - at;
    if (left == 0) return text;
    // A 2-byte tail gives three characters and one '='; a 1-byte tail gives two characters and
    // "==".
    unsigned group = (unsigned char)bytes[at] << 16;
    if (left == 2) group |= (unsigned char)bytes[at + 1] << 8;
    text += Base64Digits[group >> 18];
    text += Base64Digits[(group >> 12) & 63];
    text += left == 2 ? Base64Digits[(group >> 6) & 63] : Base64Padding;
    text += Base64Padding;
    return text;
}
