/*
 * Turns a server's values into list texts and catalogue codes, and reads them back. The delay and
 * last-check fields round-trip exactly: ReadDelayField and ReadLastCheckField take only the forms
 * that DelayText and FormatCheckTime write. Any other text is stored in the AsWritten fields. The
 * text functions return those fields first, so an odd text in the file is saved back byte for
 * byte.
 */
#include "server_texts.h"

#include <cstring>

#include "../../shared/number_text.h"
#include "catalogue_texts.h"

int StatusIcon(ServerStatus status) {
    if (status == StatusAlive) return ImageAlive;
    if (status == StatusDead) return ImageDead;
    if (status == StatusLoginRefused) return ImageLoginRefused;
    return ImageOther;
}

ServerStatus StatusOfCode(int code) {
    switch (code) {
    case StatusCodeUntested: return StatusUntested;
    case StatusCodeDead: return StatusDead;
    case StatusCodeAlive: return StatusAlive;
    case StatusCodeLoginRefused: return StatusLoginRefused;
    default: return StatusUnknown;
    }
}

const char* StatusCodeText(ServerStatus status) {
    switch (status) {
    case StatusUntested:
    // A test in progress is saved as Untested, so it reloads as Untested.
    case StatusTesting: return "0";
    case StatusDead: return "1";
    case StatusAlive: return "2";
    case StatusLoginRefused: return "3";
    default: return "";
    }
}

// Every code except 0 reads as Socks, unknown numbers included.
ServerType TypeOfCode(int code) { return code == 0 ? Http : Socks; }

const char* TypeCodeText(ServerType type) { return type == Http ? "0" : "1"; }

const char* TypeText(ServerType type) { return type == Http ? TypeHttpText : TypeSocksText; }

const char* StatusText(ServerStatus status) {
    switch (status) {
    case StatusUntested: return StatusUntestedText;
    case StatusTesting: return StatusTestingText;
    case StatusAlive: return StatusAliveText;
    case StatusDead: return StatusDeadText;
    case StatusLoginRefused: return StatusLoginRefusedText;
    default: return "";
    }
}

// Appends a number in decimal. Lists of a hundred thousand rows are sorted
// and saved by these texts: no formatted printing per field.
static void AppendDecimal(std::string* text, int value) {
    // Negating in unsigned arithmetic also covers INT_MIN: 0u - (unsigned)INT_MIN is 2147483648,
    // which has no int value. Ten digits plus a sign fit in the 12-byte buffer.
    unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    if (value < 0) text->push_back('-');
    char digits[12];
    int count = 0;
    // The digits are collected lowest first and pushed in reverse. 305 gives '5', '0', '3' here
    // and "305" below. The do-while writes "0" for zero.
    do {
        digits[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    while (count > 0) text->push_back(digits[--count]);
}

std::string DelayText(const ProxyServer& server) {
    if (!server.delayAsWritten.empty()) return server.delayAsWritten;
    std::string text;
    if (server.delay != NoDelay) AppendDecimal(&text, server.delay);
    return text;
}

// year.month.day hour:minute, without leading zeros.
std::string FormatCheckTime(const CheckTime& time) {
    std::string text;
    AppendDecimal(&text, time.year);
    text.push_back('.');
    AppendDecimal(&text, time.month);
    text.push_back('.');
    AppendDecimal(&text, time.day);
    text.push_back(' ');
    AppendDecimal(&text, time.hour);
    text.push_back(':');
    AppendDecimal(&text, time.minute);
    return text;
}

std::string LastCheckText(const ProxyServer& server) {
    if (!server.lastCheckAsWritten.empty()) return server.lastCheckAsWritten;
    // A year of 0 means no check was recorded. ReadCheckTime never stores that year.
    return server.lastCheck.year == 0 ? "" : FormatCheckTime(server.lastCheck);
}

std::string ServerCellText(const ProxyServer& server, int column) {
    switch (column) {
    case AddressColumn: return server.address;
    case TypeColumn: return TypeText(server.type);
    case StatusColumn: return StatusText(server.status);
    case DelayColumn: return DelayText(server);
    case LastCheckColumn: return LastCheckText(server);
    case LoginColumn: return server.login.userName;  // never the password
    default: return "";
    }
}

int DelaySortValue(const ProxyServer& server) {
    // A delay kept as written sorts by the number its text starts with. A missing delay sorts as
    // 0.
    if (!server.delayAsWritten.empty()) return ReadNumber(server.delayAsWritten.c_str());
    return server.delay == NoDelay ? 0 : server.delay;
}

// The digits of a number the manager writes: no sign, no leading zero,
// nothing around them, a value that fits. -1 for any other text.
static int CanonicalNumber(const char* text, size_t length) {
    // At most nine digits keeps the value below 10^9, so the int cannot overflow. A leading zero
    // is refused so that "05" is kept as written and not saved back as "5". A lone "0" is
    // accepted.
    if (length == 0 || length > 9 || (text[0] == '0' && length > 1)) return -1;
    int value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

void ReadDelayField(const char* text, ProxyServer* server) {
    // Both fields are cleared first, so no earlier value survives a re-read. An empty field means
    // no delay.
    server->delay = NoDelay;
    server->delayAsWritten.clear();
    if (text[0] == '\0') return;
    int value = CanonicalNumber(text, std::strlen(text));
    if (value >= 0) server->delay = value;
    else server->delayAsWritten = RowText(text);
}

// "year.month.day hour:minute" exactly as FormatCheckTime writes it, with a
// year from 1 on; 0 for any other text.
static int ReadCheckTime(const char* text, CheckTime* time) {
    // The final '\0' in the separators means the minute must end the text, so trailing characters
    // make the whole field be kept as written.
    static const char separators[] = {'.', '.', ' ', ':', '\0'};
    int* fields[] = {&time->year, &time->month, &time->day, &time->hour, &time->minute};
    const char* start = text;
    for (int i = 0; i < 5; ++i) {
        const char* end = start;
        while (*end >= '0' && *end <= '9') ++end;
        if (*end != separators[i]) return 0;
        int value = CanonicalNumber(start, (size_t)(end - start));
        if (value < 0) return 0;
        *fields[i] = value;
        // For "1.2.3 4:5" the loop stores 1, 2, 3, 4 and 5 in turn, and each step starts just past
        // the separator it checked.
        start = end + 1;
    }
    return time->year > 0;
}

void ReadLastCheckField(const char* text, ProxyServer* server) {
    // Resetting both fields first means a field that fails to parse leaves no earlier time behind.
    server->lastCheck = CheckTime{};
    server->lastCheckAsWritten.clear();
    if (text[0] == '\0') return;
    CheckTime time = {};
    if (ReadCheckTime(text, &time)) server->lastCheck = time;
    else server->lastCheckAsWritten = RowText(text);
}
