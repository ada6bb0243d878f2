// The passwords in the catalogue file. A server with a login has two fields
// after the six: its user name, percent-escaped, and its password sealed
// with the catalogue's key as "<key id>:<hex of nonce, ciphertext and tag>"
// (empty for an empty password). The key is written once, after the server
// lines, as the key line "#key;<key id>;<hex of the protected key>", which
// a six-field reader skips. The key is protected once for the user, so a
// load and a save cost one call of the user's protection, however many
// passwords there are.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "password_seal.h"
#include "proxy_catalogue.h"
#include "user_protection.h"

// The most key lines a load asks the user's protection about (each costs a
// call), the most it keeps (those beyond the first are kept unread, so
// that junk lines before a good one cannot lose it), and the longest it
// takes.
const int MostKeyLines = 16;
const int MostKeptKeyLines = 256;
const size_t MostKeyLineBytes = 4096;

int IsKeyLine(const char* line, size_t length);

// The key lines of a file and the keys they give at the load.
class PasswordOpener {
public:
    void AddKeyLine(const char* line, size_t length);
    // Asks the user's protection for each key line's key. The first key
    // that opens becomes the catalogue's key, reused at the save; the lines
    // it cannot open (another user's or computer's) are kept in the
    // catalogue, verbatim, each once.
    void Unlock(ProxyCatalogue* catalogue, UserProtection* protection);
    // The password of an eighth field; 0 when no key read here opens it
    // (another computer's key, or data cut, altered or malformed).
    int Open(const char* field, size_t length, std::string* password) const;

private:
    std::vector<std::string> lines;
    std::vector<SealingKeys> keys;
};

// The eighth fields and key lines of a save.
class PasswordSealer {
public:
    PasswordSealer(ProxyCatalogue* catalogue, UserProtection* protection);
    // Appends the eighth field of a server with a login: the field of a
    // password that could not be read, as it was read; otherwise the
    // password sealed with the catalogue's key, made on the first password
    // that needs one when none was read. Nothing for an empty password, and
    // when the user's protection fails: a password never goes to the file
    // unsealed.
    void AppendField(const ProxyServer& server, std::string* text);
    // The key lines that the fields given refer to, each ended by CR LF.
    std::string KeyLines() const;

private:
    int Prepare();
    void NoteReference(const std::string& field);
    ProxyCatalogue* catalogue;
    UserProtection* protection;
    int state;  // 0 not prepared, 1 ready, -1 failed
    SealingKeys keys;
    unsigned char nonce[NonceBytes];
    unsigned long counter;
    int keyUsed;
    std::vector<std::string> keptIds;   // the ids of the catalogue's unread key lines
    std::vector<int> keptUsed;
};
