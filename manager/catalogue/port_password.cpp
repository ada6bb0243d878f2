/*
 * Seals a mapped port's login password for storage and opens it again. SealPortPassword frames the
 * password with a magic prefix and a SHA-256 check, has the user protection protect the frame and
 * writes the result as hex. OpenPortPassword undoes each step in reverse, hex then protection then
 * frame, and fails at the first step that fails.
 */
#include "port_password.h"

#include <cstring>

#include "password_seal.h"
#include "proxy_server.h"
#include "sha256.h"

static const char PortPasswordMagic[] = "TessaronPortPassword1";
// The longest protected password read: far beyond a frame around the
// longest password with what the protection adds.
static const size_t MostStoredHex = 8192;

static std::string Frame(const std::string& password) {
    std::string framed(PortPasswordMagic);
    framed += password;
    unsigned char check[Sha256Bytes];
    Sha256Of(framed.data(), framed.size(), check);
    framed.append((const char*)check, sizeof check);
    return framed;
}

// Accepts only a frame that starts with the magic, holds at most MostLoginBytes password bytes and
// ends with the SHA-256 of the magic and the password. For a password "abc", the frame is the
// magic, then "abc", then 32 check bytes. On any mismatch it returns 0 and leaves *password
// untouched.
static int Unframe(const std::string& framed, std::string* password) {
    size_t magic = std::strlen(PortPasswordMagic);
    if (framed.size() < magic + Sha256Bytes || framed.compare(0, magic, PortPasswordMagic) != 0) return 0;
    size_t length = framed.size() - magic - Sha256Bytes;
    if (length > MostLoginBytes) return 0;
    unsigned char check[Sha256Bytes];
    Sha256Of(framed.data(), magic + length, check);
    if (!SameBytes(check, (const unsigned char*)framed.data() + magic + length, Sha256Bytes)) return 0;
    *password = framed.substr(magic, length);
    return 1;
}

std::string SealPortPassword(const std::string& password, UserProtection* protection) {
    if (password.empty() || protection == nullptr) return "";
    std::string sealed;
    if (!protection->Protect(Frame(password), &sealed)) return "";
    return HexText((const unsigned char*)sealed.data(), sealed.size());
}

int OpenPortPassword(const std::string& stored, UserProtection* protection, std::string* password) {
    // The length limit comes before ReadHex so that an absurdly long text is never decoded. An
    // empty text is what SealPortPassword gives on failure, so it opens to nothing.
    if (stored.empty() || stored.size() > MostStoredHex || protection == nullptr) return 0;
    std::string sealed, framed;
    if (!ReadHex(stored.data(), stored.size(), &sealed)) return 0;
    if (!protection->Unprotect(sealed, &framed)) return 0;
    return Unframe(framed, password);
}
