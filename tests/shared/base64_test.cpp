/*
 * Checks Base64Encode against known texts, then round-trips every byte value in every place of a
 * three-byte group through a decoder written here. Both the expected texts and the decoder use the
 * alphabet with + and / and = padding.
 */
#include "shared/base64.h"

#include <gtest/gtest.h>

#include <string>

TEST(Base64Encode, TheVectorsOfRfc4648AndEveryByteValue) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {std::string("\x00\x00\x00", 3), "AAAA"},
        {std::string("\xff\xff\xff", 3), "////"},
        {std::string("\xfb\xef\xbe", 3), "++++"},
        {std::string("\x00", 1), "AA=="},
        {std::string("\xff\xfe", 2), "//4="},
    };
    for (const Case& c : cases) EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.text;
}

// Each of the 256 byte values in each of the three places of a group:
// decoded back by hand, the text gives the bytes again.
static std::string DecodeForTest(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // Shifts in six bits per digit and takes a byte whenever eight or more are held. For example,
    // in Zg==, Z is 25 and g is 32, so group = 25<<6|32 = 1632 (twelve bits); the byte is 1632>>4
    // = 102, which is f, and the four bits left over are dropped at =.
    unsigned group = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        group = group << 6 | (unsigned)digits.find(c);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += (char)((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

TEST(Base64Encode, EveryByteInEveryPlaceComesBack) {
    for (int value = 0; value < 256; ++value) {
        for (size_t place = 0; place < 3; ++place) {
            // Lengths from place+1 to 4 put the value into groups padded with == and with =, into
            // a full group, and ahead of a second, partial group.
            for (size_t length = place + 1; length <= 4; ++length) {
                std::string bytes(length, 'a');
                bytes[place] = (char)value;
                std::string text = Base64Encode(bytes);
                // Four characters per started group of three; for example, 4 bytes give (4+2)/3*4
                // = 8.
                EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
                EXPECT_EQ(text.find_first_not_of(
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                          std::string::npos);
                ASSERT_EQ(DecodeForTest(text), bytes) << value << " at " << place << " of " << length;
            }
        }
    }
}
