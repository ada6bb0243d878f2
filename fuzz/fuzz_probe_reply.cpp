// Probe replies of any bytes and length, whole and in pieces as they may
// arrive, and probe hosts as a hand-edited config.ini may give them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "manager/testing/probe_rules.h"

// The reply in pieces: the first byte says where the pieces end (a piece of
// 1 to 4 bytes each); decided stays decided, with the verdict of the whole.
static void GatherInPieces(const uint8_t* data, size_t size) {
    if (size == 0) return;
    unsigned pattern = data[0];
    const uint8_t* reply = data + 1;
    size_t length = size - 1;
    GatheredReply gathered = {};
    ReplyJudgement decided = ReplyUndecided;
    for (size_t at = 0, piece = 0; at < length; ++piece) {
        size_t step = 1 + ((pattern >> ((piece % 4) * 2)) & 3);
        if (step > length - at) step = length - at;
        GatherReply(&gathered, reply + at, step);
        at += step;
        if (gathered.length > JudgedReplyBytes) __builtin_trap();
        ReplyJudgement now = JudgeReplySoFar(gathered.bytes, gathered.length);
        if (decided != ReplyUndecided && now != decided) __builtin_trap();
        decided = now;
    }
    int wholeReply = IsAliveReply(reply, length);
    if (decided != ReplyUndecided && decided != (wholeReply ? ReplyAlive : ReplyDead)) __builtin_trap();
    if (FinalVerdict(gathered) != wholeReply) __builtin_trap();
    if (length >= JudgedReplyBytes && decided == ReplyUndecided) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int alive = IsAliveReply(data, size);
    // Only the first ten bytes count: more bytes after them change nothing.
    if (size > JudgedReplyBytes && alive != IsAliveReply(data, JudgedReplyBytes)) __builtin_trap();
    if (size > 0 && data[0] == 0x05 && !alive) __builtin_trap();
    GatherInPieces(data, size);

    std::string text((const char*)data, size);  // stops at the first NUL as C texts do
    std::string host = ProbeHostSetting(text.c_str());
    std::string request = HttpProbeRequest(host.c_str());
    if (request.find('\r') != std::string::npos) __builtin_trap();
    size_t lines = 0;
    for (char c : request) lines += c == '\n';
    if (lines != 4) __builtin_trap();
    unsigned char address[4];
    DottedAddress(text.c_str(), address);
    return 0;
}
