#include "server_import.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "../../shared/address_text.h"
#include "../../shared/line_breaks.h"
#include "../../shared/row_text.h"
#include "catalogue_texts.h"
#include "login_text.h"
#include "server_login.h"

static const int HighestPort = 65535;
static const size_t MostPortDigits = 5;
static const size_t MostAddressLength = RowTextSize - 1;
// "user:password@" with every byte of both percent-escaped.
static const size_t MostEscapedLoginLength = 3 * MostLoginBytes + 1 + 3 * MostLoginBytes + 1;
static const size_t NotFound = (size_t)-1;

struct Scheme {
    const char* text;  // lower case
    ServerType type;
};

static const char Socks5hScheme[] = "socks5h://";  // the longest
static const Scheme Schemes[] = {
    {HttpSchemeText, Http}, {SocksSchemeText, Socks}, {Socks5hScheme, Socks}, {"socks://", Socks}};

// The longest scheme, the longest escaped login, an address as long as a
// row holds and the byte after it: the longest line that reads as a server
// is read whole.
const size_t ImportLineBytes = (sizeof Socks5hScheme - 1) + MostEscapedLoginLength + MostAddressLength + 1;

static int IsBlank(char c) { return c == ' ' || c == '\t'; }
static int IsDigit(char c) { return c >= '0' && c <= '9'; }
static int IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static int IsHostCharacter(char c) { return IsLetter(c) || IsDigit(c) || c == '.' || c == '-' || c == '_'; }

// The first or last place of a byte in text[from, to), or NotFound.
static size_t FindByte(const char* text, size_t from, size_t to, char byte) {
    for (size_t i = from; i < to; ++i)
        if (text[i] == byte) return i;
    return NotFound;
}

static size_t FindLastByte(const char* text, size_t from, size_t to, char byte) {
    for (size_t i = to; i > from; --i)
        if (text[i - 1] == byte) return i - 1;
    return NotFound;
}

// The length of the scheme the text starts with, letter case ignored, and
// its type; 0 and Http without one.
static size_t SchemeLength(const char* text, size_t length, ServerType* type) {
    *type = Http;
    for (const Scheme& scheme : Schemes) {
        size_t size = std::strlen(scheme.text);
        if (length < size) continue;
        size_t i = 0;
        while (i < size && LowerAscii(text[i]) == scheme.text[i]) ++i;
        if (i < size) continue;
        *type = scheme.type;
        return size;
    }
    return 0;
}

// Whether the text starts with a scheme of any name: a letter, then
// letters, digits, '+', '-' or '.', then "://".
static int StartsWithAnyScheme(const char* text, size_t length) {
    if (length == 0 || !IsLetter(text[0])) return 0;
    size_t i = 1;
    while (i < length && (IsLetter(text[i]) || IsDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
        ++i;
    return length - i >= 3 && std::memcmp(text + i, "://", 3) == 0;
}

// The length of the host the text starts with when a ':' ends it, else 0.
// The scan stops where no address could fit a row any more.
static size_t HostLength(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && i < MostAddressLength && IsHostCharacter(text[i])) ++i;
    return (i < length && text[i] == ':') ? i : 0;
}

// How many port digits the text starts with, 0 when they are not a port:
// none, more than five, or a value outside 1 to 65535.
static size_t PortLength(const char* text, size_t length) {
    size_t digits = 0;
    int value = 0;
    while (digits < length && digits <= MostPortDigits && IsDigit(text[digits])) {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || digits > MostPortDigits || value > HighestPort || value == 0) return 0;
    return digits;
}

// The length of the address "host:port" the text starts with, 0 when there
// is none or it does not fit a row; *next is the byte after it, -1 at the
// text's end.
static size_t AddressLength(const char* text, size_t length, int* next) {
    size_t host = HostLength(text, length);
    if (host == 0) return 0;
    size_t port = PortLength(text + host + 1, length - host - 1);
    size_t end = host + 1 + port;
    if (port == 0 || end > MostAddressLength) return 0;
    *next = end < length ? (unsigned char)text[end] : -1;
    return end;
}

// Where a part of an entry lies.
struct Piece {
    size_t start;
    size_t length;
};

// An entry's address and, with a login, its user name and password.
struct EntryParts {
    Piece address;
    Piece userName;
    Piece password;
    int hasLogin;
};

// "user:password@host:port": the last '@' has a whole address after it, and
// the first ':' before it ends the user name.
static int ReadLoginFirst(const char* entry, size_t length, EntryParts* parts) {
    size_t at = FindLastByte(entry, 0, length, '@');
    if (at == NotFound) return 0;
    int next;
    size_t address = AddressLength(entry + at + 1, length - at - 1, &next);
    if (address == 0 || next == ':') return 0;
    size_t colon = FindByte(entry, 0, at, ':');
    if (colon == NotFound) return 0;
    *parts = EntryParts{{at + 1, address}, {0, colon}, {colon + 1, at - colon - 1}, 1};
    return 1;
}

static int HoldsDoubleColon(const char* text, size_t length) {
    for (size_t i = 1; i < length; ++i)
        if (text[i - 1] == ':' && text[i] == ':') return 1;
    return 0;
}

enum HostFirstForm { NoHostFirst, PlainAddress, AddressThenLogin };

// "host:port" (anything after the port but ':' or '@' is dropped), or
// "host:port:user:password" or "host:port@user:password", whose user name
// ends at the first ':' after the port.
static int ReadHostFirst(const char* entry, size_t length, EntryParts* parts) {
    int next;
    size_t address = AddressLength(entry, length, &next);
    if (address == 0) return NoHostFirst;
    *parts = EntryParts{{0, address}, {0, 0}, {0, 0}, 0};
    if (next != ':' && next != '@') return PlainAddress;
    size_t user = address + 1;
    size_t colon = FindByte(entry, user, length, ':');
    if (colon == NotFound) return NoHostFirst;
    // "2001:4860:4860::8888" is an IPv6 address, not a field list.
    if (next == ':' && HoldsDoubleColon(entry + user, length - user)) return NoHostFirst;
    parts->userName = Piece{user, colon - user};
    parts->password = Piece{colon + 1, length - colon - 1};
    parts->hasLogin = 1;
    return AddressThenLogin;
}

static int HostHoldsDot(const char* entry, const Piece& address) {
    size_t colon = FindByte(entry, address.start, address.start + address.length, ':');
    return FindByte(entry, address.start, colon, '.') != NotFound;
}

static std::string LoginPart(const char* entry, const Piece& piece, int escaped) {
    const char* text = entry + piece.start;
    return escaped ? PercentDecode(text, piece.length) : std::string(text, piece.length);
}

int ReadImportLine(const char* line, size_t length, ProxyServer* server) {
    while (length > 0 && IsBlank(*line)) {
        ++line;
        --length;
    }
    length = std::min(length, ImportLineBytes);
    ServerType type;
    size_t scheme = SchemeLength(line, length, &type);
    const char* entry = line + scheme;
    size_t entryLength = 0;
    while (scheme + entryLength < length && !IsBlank(entry[entryLength])) ++entryLength;
    if (StartsWithAnyScheme(entry, entryLength)) return 0;

    EntryParts loginFirst, hostFirst;
    int readsLoginFirst = ReadLoginFirst(entry, entryLength, &loginFirst);
    int hostForm = ReadHostFirst(entry, entryLength, &hostFirst);
    // An entry that reads both as "user:password@host:port" and as a form
    // led by the host: a URL's login comes first; without a scheme the host
    // leads only when its host alone holds a dot.
    int hostFirstWins = readsLoginFirst && hostForm == AddressThenLogin && scheme == 0 &&
                        HostHoldsDot(entry, hostFirst.address) && !HostHoldsDot(entry, loginFirst.address);
    const EntryParts* parts;
    if (readsLoginFirst && !hostFirstWins) parts = &loginFirst;
    else if (hostForm != NoHostFirst) parts = &hostFirst;
    else return 0;

    ServerLogin login;
    if (parts->hasLogin) {
        // Percent-escapes belong to URLs: a login with a scheme before it.
        int escaped = parts == &loginFirst && scheme > 0;
        login.userName = LoginPart(entry, parts->userName, escaped);
        login.password = LoginPart(entry, parts->password, escaped);
        if (!IsValidUserName(login.userName) || !IsValidPassword(login.password)) return 0;
    }
    server->address.assign(entry + parts->address.start, parts->address.length);
    server->type = type;
    server->status = StatusUntested;
    server->login = std::move(login);
    return 1;
}

std::string ServerUrl(const ProxyServer& server) {
    std::string url = server.type == Socks ? SocksSchemeText : HttpSchemeText;
    if (HasLogin(server.login)) {
        url += PercentEscape(server.login.userName);
        url += ':';
        url += PercentEscape(server.login.password);
        url += '@';
    }
    url += server.address;
    return url;
}

ServerImport::ServerImport() : linesRead(0) { line.reserve(ImportLineBytes); }

// Each CR or LF ends a line. The shared rule takes a CR or LF right after
// a break as part of it; here that decides only whether an empty line lies
// between the two, and empty lines count for nothing, so a break split
// between two chunks needs no tracking.
void ServerImport::Feed(const char* bytes, size_t count) {
    for (size_t start = 0; start < count;) {
        size_t end = start;
        while (end < count && !IsLineBreak(bytes[end])) ++end;
        Keep(bytes + start, end - start);
        if (end < count) EndLine();
        start = end + 1;
    }
}

void ServerImport::Finish() { EndLine(); }

// Adds a piece of the current line: leading blanks are not held, and
// nothing beyond the first ImportLineBytes bytes, all ReadImportLine reads.
void ServerImport::Keep(const char* bytes, size_t count) {
    if (line.empty()) {
        while (count > 0 && IsBlank(*bytes)) {
            ++bytes;
            --count;
        }
    }
    line.append(bytes, std::min(count, ImportLineBytes - line.size()));
}

void ServerImport::EndLine() {
    if (line.empty()) return;  // blank: not counted
    ++linesRead;
    ProxyServer server;
    if (ReadImportLine(line.data(), line.size(), &server)) servers.push_back(std::move(server));
    line.clear();
}

std::string ImportedText(int added, int read) {
    char text[64];
    std::snprintf(text, sizeof text, ImportedTextFormat, added, read);
    return text;
}
