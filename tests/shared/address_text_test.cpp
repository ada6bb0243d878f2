/*
 * Tests small text helpers for addresses. They cover splitting host:port in place at the first
 * colon, bounded copying, comparing with case folded for ASCII letters only, and reading a strict
 * four-part decimal IPv4 address into four bytes. Each check pins an edge case, such as an empty
 * host or port, a one-byte buffer, or a text that only looks like an address.
 */
#include "shared/address_text.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <ostream>

struct SplitCase {
    const char* address;
    const char* host;
    const char* port;
};

static std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << "\"" << c.address << "\""; }


class SplitHostPortTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitHostPortTest, CutsAtTheFirstColon) {
    char buffer[256];
    // SplitHostPort writes into its argument, so each case is first copied into a writable buffer;
    // every case text fits in 256 bytes.
    std::strcpy(buffer, GetParam().address);
    const char* port = SplitHostPort(buffer);
    EXPECT_STREQ(buffer, GetParam().host);
    EXPECT_STREQ(port, GetParam().port);
}

// With no colon, the port is the empty text at the host's end. Only the first colon splits, so
// a:b:c keeps b:c as the port.
INSTANTIATE_TEST_SUITE_P(Addresses, SplitHostPortTest,
                         ::testing::Values(SplitCase{"10.0.0.5:3128", "10.0.0.5", "3128"},
                                           SplitCase{"proxy.example:8080", "proxy.example", "8080"},
                                           SplitCase{"host", "host", ""}, SplitCase{"", "", ""},
                                           SplitCase{":8080", "", "8080"}, SplitCase{"host:", "host", ""},
                                           SplitCase{"a:b:c", "a", "b:c"}));

TEST(CopyText, CutsToTheBufferAndTerminates) {
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // A four-byte buffer keeps three characters plus the terminator; a one-byte buffer can hold
    // only the terminator.
    CopyText(buffer, sizeof buffer, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    CopyText(buffer, sizeof buffer, "");
    EXPECT_STREQ(buffer, "");
    char single[1] = {'x'};
    CopyText(single, 1, "abc");
    EXPECT_EQ(single[0], '\0');
}

TEST(EqualIgnoringCase, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(EqualIgnoringCase("Proxy.Example:80", "proxy.example:80"));
    // The lengths must match, so neither a prefix nor a longer text counts as equal.
    EXPECT_FALSE(EqualIgnoringCase("proxy", "proxy1"));
    EXPECT_FALSE(EqualIgnoringCase("proxy1", "proxy"));
    EXPECT_FALSE(EqualIgnoringCase("[", "{"));  // 0x5B and 0x7B differ by the case bit but are no letters
    EXPECT_TRUE(EqualIgnoringCase("", ""));
}

// Zero-padded numbers read in decimal, as the list that pads them means
// them; anything else, the forms only a name lookup reads as an address
// ("127.1", "0x7f.0.0.1") included, is a name.
TEST(ReadDottedAddress, FourDecimalNumbersOfAByteLeadingZerosAllowed) {
    // 010 reads as 10, not as octal 8, and any run of leading zeros is allowed. A part over 255
    // (even written 0256), an overflowing part, a sign, a blank, a hex prefix, an empty part, a
    // missing or extra part, or trailing text makes the host a name.
    struct Case {
        const char* host;
        bool dotted;
        unsigned char bytes[4];
    } cases[] = {
        {"10.0.0.5", true, {10, 0, 0, 5}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"010.0.0.1", true, {10, 0, 0, 1}},
        {"127.000.000.001", true, {127, 0, 0, 1}},
        {"127.0.0.010", true, {127, 0, 0, 10}},
        {"192.168.001.099", true, {192, 168, 1, 99}},
        {"0001.2.3.4", true, {1, 2, 3, 4}},
        {"0255.0.0.0", true, {255, 0, 0, 0}},
        {"00000000000000000000000008.0.0.9", true, {8, 0, 0, 9}},
        {"256.0.0.1", false, {}},
        {"1.2.3.0256", false, {}},
        {"99999999999999999999.0.0.1", false, {}},
        {"1.2.3", false, {}},
        {"127.1", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1..3.4", false, {}},
        {"1.2.3.", false, {}},
        {".1.2.3", false, {}},
        {"1.2.3.4 ", false, {}},
        {" 1.2.3.4", false, {}},
        {"+1.2.3.4", false, {}},
        {"-1.2.3.4", false, {}},
        {"0x7f.0.0.1", false, {}},
        {"1.2.3.4x", false, {}},
        {"proxy.example", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // Prefilling with 9 shows whether a rejected text wrote any byte.
        unsigned char bytes[4] = {9, 9, 9, 9};
        EXPECT_EQ(ReadDottedAddress(c.host, bytes) != 0, c.dotted) << c.host;
        const unsigned char* expected = c.dotted ? c.bytes : (const unsigned char*)"\x09\x09\x09\x09";
        EXPECT_EQ(std::memcmp(bytes, expected, 4), 0) << c.host << ": a text that is no address leaves the bytes";
    }
    unsigned char bytes[4];
    // A null host is not an address, and the call returns 0.
    EXPECT_EQ(ReadDottedAddress(nullptr, bytes), 0);
}
