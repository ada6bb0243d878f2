// A stand-in for the user's protection, for the native tests, the fuzzer
// and the benchmark: "protected" bytes carry a marker and the number of the
// user who protected them, and are the plain bytes mixed with a stream of
// that number. Another user's number plays another computer or user.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "manager/catalogue/user_protection.h"

class FakeUserProtection : public UserProtection {
public:
    // Each user draws other random bytes, as two computers would.
    explicit FakeUserProtection(int user = 1) : user(user), state(0x9e3779b97f4a7c15ull * (unsigned)user) {}

    int Protect(const std::string& plain, std::string* sealed) override {
        ++protectCalls;
        if (failProtect) return 0;
        *sealed = std::string(Marker) + (char)user + Mixed(plain, user);
        return 1;
    }

    // Another user's bytes are refused, as Windows refuses them, or come
    // back as garbage, as under wine.
    int Unprotect(const std::string& sealed, std::string* plain) override {
        ++unprotectCalls;
        size_t head = std::strlen(Marker) + 1;
        if (sealed.size() < head || sealed.compare(0, head - 1, Marker) != 0) return 0;
        if ((unsigned char)sealed[head - 1] != (unsigned char)user && !garbageForOthers) return 0;
        *plain = Mixed(sealed.substr(head), user);
        return 1;
    }

    // The same bytes for the same calls of the same user: runs can be
    // compared byte for byte.
    int RandomBytes(unsigned char* bytes, size_t count) override {
        ++randomCalls;
        if (failRandom) return 0;
        for (size_t i = 0; i < count; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            bytes[i] = (unsigned char)(state >> 56);
        }
        return 1;
    }

    int user;
    bool garbageForOthers = false;
    bool failProtect = false;
    bool failRandom = false;
    int protectCalls = 0;
    int unprotectCalls = 0;
    int randomCalls = 0;
    unsigned long long state;

private:
    static constexpr const char* Marker = "fake-protected:";
    static std::string Mixed(std::string bytes, int user) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(bytes[i] ^ (user * 131 + i * 17 + 0x5a));
        return bytes;
    }
};
