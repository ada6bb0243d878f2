// The user's real protection (CryptProtectData) with the frame of the
// catalogue's key: only the exact frame protected by this user with the
// product's entropy gives the key back, whatever the system returns for
// altered or foreign data (wine returns garbage as sound).
#include "manager/catalogue/password_seal.h"
#include "manager/catalogue/user_protection_win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

static CatalogueKey SampleKey() {
    CatalogueKey key;
    for (size_t i = 0; i < CatalogueKeyBytes; ++i) key.key[i] = (unsigned char)(i * 7 + 3);
    for (size_t i = 0; i < KeyIdBytes; ++i) key.id[i] = (unsigned char)(0x40 + i);
    return key;
}

// Whether protected bytes give the sample key back through the frame.
static bool GivesTheKey(UserProtection* protection, const std::string& sealed) {
    CatalogueKey key = SampleKey(), back;
    std::string framed;
    if (!protection->Unprotect(sealed, &framed)) return false;
    return UnframeCatalogueKey(framed, key.id, &back) && std::memcmp(back.key, key.key, CatalogueKeyBytes) == 0;
}

TEST(UserProtection, TheKeyComesBackOnlyForTheProductsOwnEntropy) {
    WindowsUserProtection product, other("another computer's entropy");
    std::string framed = FrameCatalogueKey(SampleKey()), sealed, foreign;
    ASSERT_TRUE(product.Protect(framed, &sealed));
    ASSERT_TRUE(other.Protect(framed, &foreign));
    EXPECT_EQ(sealed.find(std::string((const char*)SampleKey().key, CatalogueKeyBytes)), std::string::npos);
    EXPECT_TRUE(GivesTheKey(&product, sealed));
    EXPECT_FALSE(GivesTheKey(&product, foreign));
    EXPECT_FALSE(GivesTheKey(&other, sealed));
}

// Every byte of the protected data altered in turn, and the data cut:
// whatever the system gives back that is not the exact frame (garbage it
// calls sound) never counts as a key. Bytes the system does not check
// (wine's header) may still give the right key, which does no harm.
TEST(UserProtection, AlteredOrCutDataNeverGivesAWrongKey) {
    WindowsUserProtection product;
    const CatalogueKey key = SampleKey();
    const std::string framed = FrameCatalogueKey(key);
    std::string sealed;
    ASSERT_TRUE(product.Protect(framed, &sealed));
    int refused = 0, unchecked = 0, garbage = 0;
    for (size_t i = 0; i < sealed.size(); ++i) {
        std::string altered = sealed, plain;
        altered[i] ^= 0x5a;
        CatalogueKey back;
        if (!product.Unprotect(altered, &plain)) {
            ++refused;
        } else if (plain == framed) {
            ++unchecked;
        } else {
            ++garbage;
            EXPECT_FALSE(UnframeCatalogueKey(plain, key.id, &back)) << "byte " << i;
        }
    }
    for (size_t length : {(size_t)0, (size_t)1, sealed.size() / 2, sealed.size() - 1})
        EXPECT_FALSE(GivesTheKey(&product, sealed.substr(0, length))) << "cut to " << length;
    std::printf("%d bytes altered: %d refused, %d unchecked (the right key back), %d returned as sound garbage\n",
                (int)sealed.size(), refused, unchecked, garbage);
    EXPECT_GT(refused, 0);
}

TEST(UserProtection, RandomBytesDifferFromDrawToDraw) {
    WindowsUserProtection product;
    unsigned char first[32] = {}, second[32] = {}, zero[32] = {};
    ASSERT_TRUE(product.RandomBytes(first, sizeof first));
    ASSERT_TRUE(product.RandomBytes(second, sizeof second));
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
    EXPECT_NE(std::memcmp(first, zero, sizeof first), 0);
}
