/*
 * Helpers for "host:port" texts. SameAddress builds on CopyText, SplitHostPort and
 * EqualIgnoringCase, working on local copies so the callers' texts stay unchanged.
 */
#include "address_text.h"

#include <cstring>

#include "port_table.h"

char* SplitHostPort(char* text) {
    char* colon = std::strchr(text, ':');
    if (colon == nullptr) return text + std::strlen(text);
    *colon = '\0';
    return colon + 1;
}

static const int HighestAddressByte = 255;

int ReadDottedAddress(const char* host, unsigned char address[4]) {
    if (host == nullptr) return 0;
    const char* c = host;
    unsigned char bytes[4];
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && *c++ != '.') return 0;
        // Each part must start with a digit, so "1..2.3" and an empty part are refused.
        if (*c < '0' || *c > '9') return 0;
        int value = 0;
        for (; *c >= '0' && *c <= '9'; ++c) {
            value = value * 10 + (*c - '0');
            // Checked after each digit, so a long run stops early: "256" fails at its third digit.
            if (value > HighestAddressByte) return 0;
        }
        bytes[part] = (unsigned char)value;
    }
    if (*c != '\0') return 0;
    std::memcpy(address, bytes, sizeof bytes);
    return 1;
}

void CopyText(char* destination, unsigned size, const char* source) {
    unsigned i = 0;
    for (; i + 1 < size && source[i] != '\0'; ++i) destination[i] = source[i];
    destination[i] = '\0';
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

int EqualIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b)) return 0;
    }
    // A prefix is not equal: "abc" and "abcd" give 0.
    return *a == *b;
}

int SameAddress(const char* a, const char* b) {
    char left[PortServerSize], right[PortServerSize];
    CopyText(left, sizeof left, a);
    CopyText(right, sizeof right, b);
    char* leftPort = SplitHostPort(left);
    char* rightPort = SplitHostPort(right);
    return EqualIgnoringCase(left, right) && std::strcmp(leftPort, rightPort) == 0;
}
