/*
 * Builds the HTTP probe request, checks the probe host setting and the port, and judges reply
 * bytes. JudgeReplySoFar decides from a prefix as pieces arrive and hands over to IsAliveReply
 * once the first byte is 0x05 or ten bytes have come. GatherReply keeps the first
 * GatheredReplyBytes bytes, which FinalVerdict judges when nothing more will arrive.
 */
#include "probe_rules.h"

#include <cstdio>
#include <cstring>

#include "../../shared/address_text.h"
#include "../../shared/number_text.h"

// Each line stops at the status code's first digit, so any 2xx or 3xx code matches; each is ten
// characters, exactly JudgedReplyBytes.
static const char* const AliveStatusLines[] = {"HTTP/1.1 2", "HTTP/1.1 3", "HTTP/1.0 2", "HTTP/1.0 3"};
static const unsigned char SocksVersion = 0x05;

std::string HttpProbeRequest(const char* probeHost) {
    std::string host = probeHost;
    return "GET http://" + host + "/ HTTP/1.1\n" + "Host: " + host + ":80\n" + "Connection: close\n" + "\n";
}

std::string ProbeHostSetting(const char* text) {
    if (text == nullptr || text[0] == '\0') return DefaultProbeHost;
    for (const unsigned char* c = (const unsigned char*)text; *c != 0; ++c) {
        // A blank, a control byte, '/' or DEL anywhere in the text gives the default; bytes above
        // 0x7F pass.
        if (*c <= ' ' || *c == '/' || *c == 0x7F) return DefaultProbeHost;
    }
    return text;
}

const int HighestPort = 65535;

int ProbePort(const char* portText) {
    int port = ReadNumber(portText);
    // A number outside the range, such as 0 or 70000, gives 0.
    return port >= 1 && port <= HighestPort ? port : 0;
}

static int StartsWithIgnoringCase(const unsigned char* reply, size_t length, const char* prefix) {
    size_t size = std::strlen(prefix);
    if (length < size) return 0;
    for (size_t i = 0; i < size; ++i) {
        if (LowerAscii((char)reply[i]) != LowerAscii(prefix[i])) return 0;
    }
    return 1;
}

int IsAliveReply(const unsigned char* reply, size_t length) {
    if (reply == nullptr || length == 0) return 0;
    if (reply[0] == SocksVersion) return 1;
    // Only the first ten bytes are compared; a reply shorter than a line fails it in
    // StartsWithIgnoringCase.
    if (length > JudgedReplyBytes) length = JudgedReplyBytes;
    for (const char* line : AliveStatusLines) {
        if (StartsWithIgnoringCase(reply, length, line)) return 1;
    }
    return 0;
}

// 1 when the bytes could begin the status line, letter case ignored.
static int BeginsStatusLine(const unsigned char* reply, size_t length, const char* line) {
    // Unlike StartsWithIgnoringCase, a reply shorter than the line passes when all its bytes
    // match, so "HTT" gives 1.
    for (size_t i = 0; i < length && line[i] != 0; ++i) {
        if (LowerAscii((char)reply[i]) != LowerAscii(line[i])) return 0;
    }
    return 1;
}

ProbeOutcome JudgeReplySoFar(const unsigned char* reply, size_t length) {
    if (reply == nullptr || length == 0) return ProbeUndecided;
    // "HTTP/1.1 " stays Undecided at nine bytes; the tenth byte decides, '2' Alive and '5' Dead.
    // "XYZ" is Dead at once, as no line begins so.
    if (reply[0] == SocksVersion || length >= JudgedReplyBytes)
        return IsAliveReply(reply, length) ? ProbeAlive : ProbeDead;
    for (const char* line : AliveStatusLines) {
        if (BeginsStatusLine(reply, length, line)) return ProbeUndecided;
    }
    return ProbeDead;
}

void GatherReply(GatheredReply* reply, const unsigned char* piece, size_t length) {
    // Bytes past the twelfth are dropped; room is 0 once full, so nothing is copied.
    size_t room = GatheredReplyBytes - reply->length;
    size_t taken = length < room ? length : room;
    if (taken > 0) std::memcpy(reply->bytes + reply->length, piece, taken);
    reply->length += taken;
}

int FinalVerdict(const GatheredReply& reply) { return IsAliveReply(reply.bytes, reply.length); }
