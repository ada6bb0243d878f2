/*
 * Checks SHA-256 and HMAC-SHA-256 against published vectors and piecewise input, SameBytes,
 * password sealing with keys derived from a CatalogueKey, the framing of that key, and hex text.
 * The fixture fills a key, its id and a nonce with fixed patterns and derives SealingKeys before
 * each test, so every seal is repeatable. A sealed password starts with the nonce and is
 * SealedOverheadBytes longer than the password; opening must refuse any change to its bytes or
 * length and any other key or key id.
 */
#include "manager/catalogue/password_seal.h"
#include "manager/catalogue/sha256.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Lowercase, as the HexText test requires.
static std::string Hex(const unsigned char* bytes, size_t length) { return HexText(bytes, length); }

static std::string Sha256Hex(const std::string& message) {
    unsigned char digest[Sha256Bytes];
    Sha256Of(message.data(), message.size(), digest);
    return Hex(digest, sizeof digest);
}

// FIPS 180-4's examples (one block, two blocks, the padding's edge) and the
// million 'a' of its test suite.
TEST(Sha256, GivesTheStandardDigests) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.substr(0, 20);
}

// A message added in pieces of any size hashes as the whole: every split of
// a message that crosses two block edges.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string message;
    // 150 bytes of (i * 7) mod 256, so the message crosses the 64- and 128-byte block edges.
    for (int i = 0; i < 150; ++i) message += (char)(i * 7);
    std::string whole = Sha256Hex(message);
    for (size_t first = 0; first <= message.size(); ++first) {
        // Each first length from 0 to 150 with a second piece of 0, 1, 63, 64 or 65 bytes and the
        // rest in a third, empty pieces included; splits that overrun are skipped.
        for (size_t second : {(size_t)0, (size_t)1, (size_t)63, (size_t)64, (size_t)65}) {
            if (first + second > message.size()) continue;
            Sha256 hash;
            Sha256Start(&hash);
            Sha256Add(&hash, message.data(), first);
            Sha256Add(&hash, message.data() + first, second);
            Sha256Add(&hash, message.data() + first + second, message.size() - first - second);
            unsigned char digest[Sha256Bytes];
            Sha256Finish(&hash, digest);
            ASSERT_EQ(Hex(digest, sizeof digest), whole) << first << "+" << second;
        }
    }
}

// RFC 4231's test cases 1 to 7 (case 5 truncated to 128 bits).
TEST(HmacSha256, GivesTheRfc4231Values) {
    std::string key25;
    for (int i = 1; i <= 25; ++i) key25 += (char)i;
    // 131 bytes, longer than the 64-byte block, for cases 6 and 7.
    const std::string longKey(131, '\xaa');
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {key25, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {longKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {longKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Case& c : cases) {
        HmacKey key;
        HmacSetKey(&key, c.key.data(), c.key.size());
        unsigned char mac[Sha256Bytes];
        HmacOf(key, c.data.data(), c.data.size(), mac);
        // Only as many bytes as the expected hex spells are compared: 64 hex characters give all
        // 32, case 5's 32 characters give 16.
        EXPECT_EQ(Hex(mac, std::strlen(c.mac) / 2), c.mac) << c.data.substr(0, 20);
        // The same in two parts.
        Sha256 message = HmacBegin(key);
        Sha256Add(&message, c.data.data(), 3);
        Sha256Add(&message, c.data.data() + 3, c.data.size() - 3);
        HmacEnd(key, &message, mac);
        EXPECT_EQ(Hex(mac, std::strlen(c.mac) / 2), c.mac);
    }
}

TEST(SameBytes, TellsEqualRunsFromRunsDifferingAnywhere) {
    unsigned char a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = b[i] = (unsigned char)(i * 13);
    EXPECT_TRUE(SameBytes(a, b, sizeof a));
    // Flipping the top bit of each of the 16 bytes in turn, then restoring it, checks that a
    // difference at any position is seen.
    for (int i = 0; i < 16; ++i) {
        b[i] ^= 0x80;
        EXPECT_FALSE(SameBytes(a, b, sizeof a)) << i;
        b[i] ^= 0x80;
    }
}

class PasswordSealTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < CatalogueKeyBytes; ++i) key.key[i] = (unsigned char)(i * 5 + 1);
        for (size_t i = 0; i < KeyIdBytes; ++i) key.id[i] = (unsigned char)(0xa0 + i);
        DeriveSealingKeys(key, &keys);
        for (size_t i = 0; i < NonceBytes; ++i) nonce[i] = (unsigned char)(i + 100);
    }
    // OpenPassword returns nonzero when the seal opens, filling password.
    int Open(const std::string& sealed, std::string* password, const SealingKeys& with) {
        return OpenPassword(with, (const unsigned char*)sealed.data(), sealed.size(), password);
    }
    CatalogueKey key;
    SealingKeys keys;
    unsigned char nonce[NonceBytes];
};

// Every length up to the longest password, across the keystream's blocks;
// the ciphertext holds nothing of the password.
TEST_F(PasswordSealTest, SealedPasswordsOpenToThemselves) {
    // 0 and 255 are the ends; 31, 32, 33 and 64 sit around multiples of 32.
    for (size_t length : {0, 1, 31, 32, 33, 64, 100, 255}) {
        std::string password;
        // Printable characters from '!', cycling every 90.
        for (size_t i = 0; i < length; ++i) password += (char)('!' + i % 90);
        std::string sealed = SealPassword(keys, nonce, password);
        ASSERT_EQ(sealed.size(), password.size() + SealedOverheadBytes);
        // The seal begins with the nonce as given.
        EXPECT_EQ(sealed.compare(0, NonceBytes, std::string((const char*)nonce, NonceBytes)), 0);
        // Shorter passwords are skipped, since a short run could occur in the bytes by chance.
        if (length >= 8) {
            EXPECT_EQ(sealed.find(password.substr(0, 8)), std::string::npos);
        }
        // Starting from "old" shows that Open replaces the string, even with the empty password.
        std::string opened = "old";
        ASSERT_TRUE(Open(sealed, &opened, keys)) << length;
        EXPECT_EQ(opened, password);
    }
}

// Another nonce gives another ciphertext of the same password.
TEST_F(PasswordSealTest, AnotherNonceGivesOtherBytes) {
    std::string first = SealPassword(keys, nonce, "same password");
    // Only the nonce's last bit changes; the comparison skips the nonce, which differs anyway.
    nonce[NonceBytes - 1] ^= 1;
    std::string second = SealPassword(keys, nonce, "same password");
    EXPECT_NE(first.substr(NonceBytes), second.substr(NonceBytes));
    std::string opened;
    EXPECT_TRUE(Open(second, &opened, keys));
    EXPECT_EQ(opened, "same password");
}

// Cut, altered anywhere (nonce, ciphertext, tag), lengthened, or opened
// with another key or under another key id: refused.
TEST_F(PasswordSealTest, DamagedOrForeignSealsAreRefused) {
    std::string sealed = SealPassword(keys, nonce, "hunter2 and more");
    std::string opened;
    // The low bit of every byte in turn.
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string altered = sealed;
        altered[i] ^= 0x01;
        EXPECT_FALSE(Open(altered, &opened, keys)) << "byte " << i;
    }
    // Every shorter prefix, down to the empty string.
    for (size_t length = 0; length < sealed.size(); ++length)
        EXPECT_FALSE(Open(sealed.substr(0, length), &opened, keys)) << "cut to " << length;
    EXPECT_FALSE(Open(sealed + "x", &opened, keys));

    CatalogueKey other = key;
    other.key[0] ^= 1;
    SealingKeys otherKeys;
    DeriveSealingKeys(other, &otherKeys);
    EXPECT_FALSE(Open(sealed, &opened, otherKeys));
    CatalogueKey renamed = key;
    renamed.id[0] ^= 1;
    DeriveSealingKeys(renamed, &otherKeys);
    EXPECT_FALSE(Open(sealed, &opened, otherKeys)) << "the tag covers the key id";
}

// The protected frame of a key: only the exact frame for the id gives the
// key back; the garbage another user's protection may return does not.
TEST_F(PasswordSealTest, AKeyComesBackOnlyFromItsExactFrame) {
    std::string framed = FrameCatalogueKey(key);
    CatalogueKey back;
    ASSERT_TRUE(UnframeCatalogueKey(framed, key.id, &back));
    EXPECT_EQ(std::memcmp(back.key, key.key, CatalogueKeyBytes), 0);
    EXPECT_EQ(std::memcmp(back.id, key.id, KeyIdBytes), 0);

    unsigned char otherId[KeyIdBytes];
    std::memcpy(otherId, key.id, KeyIdBytes);
    // One bit of the id's fourth byte differs.
    otherId[3] ^= 4;
    EXPECT_FALSE(UnframeCatalogueKey(framed, otherId, &back));
    // 0x20 flips one bit of each byte in turn.
    for (size_t i = 0; i < framed.size(); ++i) {
        std::string altered = framed;
        altered[i] ^= 0x20;
        EXPECT_FALSE(UnframeCatalogueKey(altered, key.id, &back)) << "byte " << i;
    }
    // Missing its first byte, one byte too long, or zero bytes of the frame's length: all refused.
    EXPECT_FALSE(UnframeCatalogueKey(framed.substr(1), key.id, &back));
    EXPECT_FALSE(UnframeCatalogueKey(framed + '\0', key.id, &back));
    EXPECT_FALSE(UnframeCatalogueKey(std::string(framed.size(), '\0'), key.id, &back));
}

TEST(HexText, ReadsBackWhatItWritesAndRefusesAnythingElse) {
    const unsigned char bytes[] = {0x00, 0x7f, 0x80, 0xff, 0x3b};
    EXPECT_EQ(HexText(bytes, sizeof bytes), "007f80ff3b");
    std::string read;
    // Either letter case is read; 10 hex characters give 5 bytes.
    ASSERT_TRUE(ReadHex("007F80fF3b", 10, &read));
    EXPECT_EQ(read, std::string((const char*)bytes, sizeof bytes));
    // Odd lengths, non-hex characters, a space and a sign are refused, and read is empty after
    // each failure though it held 5 bytes before the first.
    for (const char* bad : {"0", "abc", "0g", "zz", "0 ", "-1"}) {
        EXPECT_FALSE(ReadHex(bad, std::strlen(bad), &read)) << bad;
        EXPECT_TRUE(read.empty());
    }
    // Empty input is valid and gives no bytes.
    EXPECT_TRUE(ReadHex("", 0, &read));
    EXPECT_TRUE(read.empty());
}
