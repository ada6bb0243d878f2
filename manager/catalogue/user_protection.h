// The current user's protection of secrets, and unpredictable bytes: what
// the passwords of the catalogue file rest on. The program uses the user's
// data protection of Windows (WindowsUserProtection); tests give a fake.
#pragma once

#include <cstddef>
#include <string>

class UserProtection {
public:
    virtual ~UserProtection() {}
    // Bytes that only the current user of this computer can turn back; 0
    // when the protection fails.
    virtual int Protect(const std::string& plain, std::string* sealed) = 0;
    // 0 when the bytes cannot be turned back here. Bytes given back may
    // still be garbage (wine returns an altered blob's garbage as sound):
    // the caller checks them.
    virtual int Unprotect(const std::string& sealed, std::string* plain) = 0;
    // Unpredictable bytes; 0 when none could be had.
    virtual int RandomBytes(unsigned char* bytes, size_t count) = 0;
};
