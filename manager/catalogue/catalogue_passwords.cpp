/*
 * Reads and writes the password fields and key lines of the catalogue file. At load,
 * PasswordOpener gathers the key lines; Unlock then asks the user's protection to open each
 * distinct id, derives sealing keys from each key it opens, and keeps the lines it cannot open in
 * the catalogue; only after that can Open match a field's id to a derived key and open the sealed
 * bytes. At save, PasswordSealer seals each password with the catalogue's key, making one when
 * none was read, and copies fields it could not read unchanged. KeyLines, called after the last
 * AppendField, gives only the lines whose ids those fields named.
 */
#include "catalogue_passwords.h"

#include <cstring>

#include "../../shared/line_breaks.h"
#include "server_login.h"

static const char KeyLinePrefix[] = "#key;";
static const size_t KeyLinePrefixLength = sizeof KeyLinePrefix - 1;
static const char KeyLineSeparator = ';';
static const char SealedSeparator = ':';
// Each id byte is written as two hex digits.
static const size_t KeyIdDigits = 2 * KeyIdBytes;
// A nonce is a salt drawn once per save and a counter of the save's passwords.
static const size_t CounterBytes = 4;
// The salt fills the front of the nonce; AppendField writes the counter into the last CounterBytes
// bytes.
static const size_t SaltBytes = NonceBytes - CounterBytes;

int IsKeyLine(const char* line, size_t length) {
    return length >= KeyLinePrefixLength && std::memcmp(line, KeyLinePrefix, KeyLinePrefixLength) == 0;
}

// The key id that a text starts with, followed by the separator.
static int ReadKeyId(const char* text, size_t length, char separator, unsigned char id[KeyIdBytes]) {
    // Requiring length to exceed the digit count keeps the separator's index inside the text, and
    // the id counts only when exactly KeyIdBytes bytes are read.
    return length > KeyIdDigits && text[KeyIdDigits] == separator &&
           ReadHexBytes(text, KeyIdDigits, id, KeyIdBytes) == (int)KeyIdBytes;
}

static int KeyLineId(const std::string& line, unsigned char id[KeyIdBytes]) {
    if (!IsKeyLine(line.data(), line.size())) return 0;
    return ReadKeyId(line.data() + KeyLinePrefixLength, line.size() - KeyLinePrefixLength, KeyLineSeparator, id);
}

void PasswordOpener::AddKeyLine(const char* line, size_t length) {
    // Lines past the limit or too long are dropped without notice; duplicates are kept here and
    // weeded out in Unlock.
    if ((int)lines.size() >= MostKeptKeyLines || length > MostKeyLineBytes) return;
    lines.push_back(std::string(line, length));
}

static int HasKey(const std::vector<SealingKeys>& keys, const unsigned char id[KeyIdBytes]) {
    for (const SealingKeys& key : keys)
        if (std::memcmp(key.id, id, KeyIdBytes) == 0) return 1;
    return 0;
}

// The key of a key line, when the user's protection opens it here.
static int UnlockLine(const std::string& line, const unsigned char id[KeyIdBytes], UserProtection* protection,
                      CatalogueKey* key) {
    // The protected key starts after the prefix, the id digits and the separator; KeyLineId has
    // already checked that the line reaches this far.
    size_t blob = KeyLinePrefixLength + KeyIdDigits + 1;
    std::string protectedKey, framed;
    if (!ReadHex(line.data() + blob, line.size() - blob, &protectedKey) || protectedKey.empty()) return 0;
    if (!protection->Unprotect(protectedKey, &framed)) return 0;
    int opened = UnframeCatalogueKey(framed, id, key);
    // The unprotected key is wiped whether or not it opened.
    if (!framed.empty()) std::memset(&framed[0], 0, framed.size());
    if (opened) key->line = line;
    return opened;
}

void PasswordOpener::Unlock(ProxyCatalogue* catalogue, UserProtection* protection) {
    std::vector<std::string> unread;
    int tries = 0;
    for (const std::string& line : lines) {
        unsigned char id[KeyIdBytes];
        // A line without a readable id cannot be named by any password.
        if (!KeyLineId(line, id) || HasKey(keys, id)) continue;
        CatalogueKey key;
        // Only lines that reach the protection are counted, so after MostKeyLines calls every
        // further line goes unread without a call.
        if (tries++ < MostKeyLines && UnlockLine(line, id, protection, &key)) {
            SealingKeys sealing;
            DeriveSealingKeys(key, &sealing);
            keys.push_back(sealing);
            // Only the first key opened becomes the catalogue's key, and one already held is kept.
            if (!HasCatalogueKey(catalogue->passwordKey)) catalogue->passwordKey = key;
            continue;
        }
        int seen = 0;
        // A line seen twice is kept once.
        for (const std::string& kept : unread) seen = seen || kept == line;
        if (!seen) unread.push_back(line);
    }
    // A line of an id that another line opened is of no more use.
    for (const std::string& line : unread) {
        unsigned char id[KeyIdBytes];
        // Every line in unread passed KeyLineId, so its id can be read again here.
        KeyLineId(line, id);
        if (!HasKey(keys, id)) catalogue->unreadKeyLines.push_back(line);
    }
}

int PasswordOpener::Open(const char* field, size_t length, std::string* password) const {
    unsigned char id[KeyIdBytes];
    if (!ReadKeyId(field, length, SealedSeparator, id)) return 0;
    const SealingKeys* found = nullptr;
    for (const SealingKeys& key : keys)
        if (std::memcmp(key.id, id, KeyIdBytes) == 0) found = &key;
    // The hex is read even when no key matched; either failure gives 0.
    unsigned char sealed[SealedOverheadBytes + MostLoginBytes];
    int sealedLength = ReadHexBytes(field + KeyIdDigits + 1, length - KeyIdDigits - 1, sealed, sizeof sealed);
    if (found == nullptr || sealedLength < 0) return 0;
    // A password that opens but is not a valid password is also refused.
    return OpenPassword(*found, sealed, (size_t)sealedLength, password) && IsValidPassword(*password);
}

PasswordSealer::PasswordSealer(ProxyCatalogue* catalogue, UserProtection* protection)
    : catalogue(catalogue), protection(protection), state(0), counter(0), keyUsed(0) {
    for (const std::string& line : catalogue->unreadKeyLines) {
        unsigned char id[KeyIdBytes];
        KeyLineId(line, id);
        // Kept in the order of unreadKeyLines, so index i of keptUsed marks line i for KeyLines.
        keptIds.push_back(std::string((const char*)id, KeyIdBytes));
        keptUsed.push_back(0);
    }
}

// A new key: its id and bytes from the same draw as the salt, protected
// for the user once; its line goes into the catalogue for the next saves.
static int MakeKey(UserProtection* protection, const unsigned char* drawn, CatalogueKey* key) {
    // The draw gives the id first, then the key bytes.
    std::memcpy(key->id, drawn, KeyIdBytes);
    std::memcpy(key->key, drawn + KeyIdBytes, CatalogueKeyBytes);
    std::string framed = FrameCatalogueKey(*key), protectedKey;
    int made = protection->Protect(framed, &protectedKey) && !protectedKey.empty();
    std::memset(&framed[0], 0, framed.size());
    if (!made) return 0;
    key->line = std::string(KeyLinePrefix) + HexText(key->id, KeyIdBytes) + KeyLineSeparator +
                HexText((const unsigned char*)protectedKey.data(), protectedKey.size());
    return 1;
}

int PasswordSealer::Prepare() {
    // Runs once per sealer: state is set to failed before any step, so an early return stays
    // failed and later passwords of the same save are not sealed and cause no further calls.
    if (state != 0) return state > 0;
    state = -1;
    int haveKey = HasCatalogueKey(catalogue->passwordKey);
    unsigned char drawn[SaltBytes + KeyIdBytes + CatalogueKeyBytes];
    // With a key already held only the salt is drawn; without one, a single draw gives salt, id
    // and key.
    size_t wanted = haveKey ? SaltBytes : sizeof drawn;
    if (!protection->RandomBytes(drawn, wanted)) return 0;
    if (!haveKey) {
        CatalogueKey key;
        int made = MakeKey(protection, drawn + SaltBytes, &key);
        // The id and key bytes are wiped from the draw once copied.
        std::memset(drawn + SaltBytes, 0, sizeof drawn - SaltBytes);
        if (!made) return 0;
        catalogue->passwordKey = key;
    }
    std::memcpy(nonce, drawn, SaltBytes);
    DeriveSealingKeys(catalogue->passwordKey, &keys);
    state = 1;
    return 1;
}

void PasswordSealer::NoteReference(const std::string& field) {
    unsigned char id[KeyIdBytes];
    if (!ReadKeyId(field.data(), field.size(), SealedSeparator, id)) return;
    if (HasCatalogueKey(catalogue->passwordKey) && std::memcmp(id, catalogue->passwordKey.id, KeyIdBytes) == 0)
        keyUsed = 1;
    for (size_t i = 0; i < keptIds.size(); ++i)
        if (std::memcmp(id, keptIds[i].data(), KeyIdBytes) == 0) keptUsed[i] = 1;
}

void PasswordSealer::AppendField(const ProxyServer& server, std::string* text) {
    // A kept field is written back only while no password has been set since; a new password is
    // sealed instead.
    if (!server.unreadPassword.empty() && server.login.password.empty()) {
        NoteReference(server.unreadPassword);
        *text += server.unreadPassword;
        return;
    }
    // A password longer than the limit cannot come from a dialog, an
    // import or the file; it is not written.
    const std::string& password = server.login.password;
    if (password.empty() || password.size() > MostLoginBytes || !Prepare()) return;
    // The counter goes in big-endian, e.g. the second password sealed ends its nonce with 00 00 00
    // 01, so no two passwords of a save share a nonce.
    for (size_t i = 0; i < CounterBytes; ++i)
        nonce[SaltBytes + i] = (unsigned char)(counter >> (8 * (CounterBytes - 1 - i)));
    ++counter;
    unsigned char sealed[SealedOverheadBytes + MostLoginBytes];
    SealPasswordInto(keys, nonce, password, sealed);
    keyUsed = 1;
    AppendHex(keys.id, KeyIdBytes, text);
    *text += SealedSeparator;
    // The sealed bytes are the overhead plus one byte per password byte.
    AppendHex(sealed, SealedOverheadBytes + password.size(), text);
}

std::string PasswordSealer::KeyLines() const {
    std::string text;
    // The catalogue's key line is written only when some field named its id.
    if (keyUsed) text += catalogue->passwordKey.line + LineEnd;
    for (size_t i = 0; i < keptIds.size(); ++i)
        if (keptUsed[i]) text += catalogue->unreadKeyLines[i] + LineEnd;
    return text;
}
