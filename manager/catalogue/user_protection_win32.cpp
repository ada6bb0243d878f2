/*
 * Seals and opens byte strings with the Windows data protection API for the current user, and
 * draws random bytes from CryptoAPI. Protect and Unprotect both pass the same entropy string as
 * extra input, so bytes sealed with one entropy open only with that same one. TakeBlob copies the
 * system's buffer out, then wipes and frees it.
 */
#include "user_protection_win32.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

// Changing this text leaves everything already sealed with it impossible to open.
const char* const CatalogueKeyEntropy = "Tessaron catalogue key";

WindowsUserProtection::WindowsUserProtection(const char* entropy) : entropy(entropy) {}

// The blob only points at the caller's bytes, which must outlive the call.
static DATA_BLOB BlobOf(const void* bytes, size_t length) {
    DATA_BLOB blob;
    blob.cbData = (DWORD)length;
    blob.pbData = (BYTE*)bytes;
    return blob;
}

// Copies the system's output and wipes and frees it.
static void TakeBlob(DATA_BLOB* blob, std::string* bytes) {
    bytes->assign((const char*)blob->pbData, blob->cbData);
    SecureZeroMemory(blob->pbData, blob->cbData);
    LocalFree(blob->pbData);
}

int WindowsUserProtection::Protect(const std::string& plain, std::string* sealed) {
    DATA_BLOB in = BlobOf(plain.data(), plain.size());
    DATA_BLOB extra = BlobOf(entropy, std::strlen(entropy));
    DATA_BLOB out = {};
    // The flag makes the call fail rather than show any prompt; on failure sealed is left as it
    // was.
    if (!CryptProtectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return 0;
    TakeBlob(&out, sealed);
    return 1;
}

int WindowsUserProtection::Unprotect(const std::string& sealed, std::string* plain) {
    DATA_BLOB in = BlobOf(sealed.data(), sealed.size());
    DATA_BLOB extra = BlobOf(entropy, std::strlen(entropy));
    DATA_BLOB out = {};
    if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return 0;
    TakeBlob(&out, plain);
    return 1;
}

int WindowsUserProtection::RandomBytes(unsigned char* bytes, size_t count) {
    HCRYPTPROV provider = 0;
    // A verify context needs no key container, only the random generator; it is released after
    // each call.
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
        return 0;
    int ok = CryptGenRandom(provider, (DWORD)count, bytes) != FALSE;
    CryptReleaseContext(provider, 0);
    return ok;
}
