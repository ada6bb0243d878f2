// The user's protection of Windows (CryptProtectData, bound to the current
// user's logon key, with the product's own entropy) and its random bytes
// (CryptGenRandom).
#pragma once

#include "user_protection.h"

// What the product's protected data is bound to besides the user.
extern const char* const CatalogueKeyEntropy;

class WindowsUserProtection : public UserProtection {
public:
    // Another entropy gives data the product's own protection cannot open
    // (for tests of another computer's catalogue).
    explicit WindowsUserProtection(const char* entropy = CatalogueKeyEntropy);
    int Protect(const std::string& plain, std::string* sealed) override;
    int Unprotect(const std::string& sealed, std::string* plain) override;
    int RandomBytes(unsigned char* bytes, size_t count) override;

private:
    const char* entropy;
};
