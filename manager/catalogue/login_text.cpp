/*
 * Turns logins into text that can stand between separators and back again. PercentEscape writes
 * each byte outside the unreserved set as '%' and two upper-case hex digits. PercentDecode
 * reverses this, and leaves any '%' without two hex digits after it as it is.
 */
#include "login_text.h"

static int IsUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentEscape(const std::string& text) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        unsigned char byte = (unsigned char)c;
        if (IsUnreserved(byte)) {
            escaped += c;
            continue;
        }
        escaped += '%';
        escaped += Digits[byte >> 4];
        escaped += Digits[byte & 15];
    }
    return escaped;
}

std::string PercentDecode(const char* text, size_t length) {
    std::string decoded;
    decoded.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // The bound i + 2 < length makes sure both digits exist before either is read, so a
        // trailing "%4" stays as typed, while "%40" gives 4 * 16 + 0 = 64, which is '@'.
        int high = i + 2 < length && text[i] == '%' ? HexValue(text[i + 1]) : -1;
        int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0) {
            decoded += text[i];
            continue;
        }
        decoded += (char)(high * 16 + low);
        i += 2;
    }
    return decoded;
}
