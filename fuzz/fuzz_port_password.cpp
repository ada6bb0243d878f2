// A mapped port's stored password (config.ini's "password") as a damaged or
// foreign file may give it, through the stand-in for the user's
// protection: the bytes as the stored text itself, and as the bytes the
// protection hands back (the first byte picks whether another user's data
// is refused or comes back as garbage). Opening never fails; a password
// opened is within a login's limits; and what is sealed opens to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "manager/catalogue/password_seal.h"
#include "manager/catalogue/port_password.h"
#include "manager/catalogue/server_login.h"
#include "tests/support/fake_user_protection.h"

static void CheckOpened(const std::string& stored, UserProtection* protection) {
    std::string password;
    if (OpenPortPassword(stored, protection, &password) && password.size() > MostLoginBytes) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FakeUserProtection protection(1);
    protection.garbageForOthers = (data[0] & 1) != 0;
    std::string bytes((const char*)data + 1, size - 1);
    CheckOpened(bytes, &protection);

    // The bytes as protected data of this user and of another one.
    for (int user : {1, 2}) {
        FakeUserProtection sealer(user);
        std::string sealed;
        sealer.Protect(bytes, &sealed);
        CheckOpened(HexText((const unsigned char*)sealed.data(), sealed.size()), &protection);
    }

    // A password within its limits opens to itself.
    std::string password = bytes.substr(0, MostLoginBytes);
    if (IsValidPassword(password) && !password.empty()) {
        std::string stored = SealPortPassword(password, &protection);
        std::string opened;
        if (!OpenPortPassword(stored, &protection, &opened) || opened != password) __builtin_trap();
    }
    return 0;
}
