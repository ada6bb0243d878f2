// Probe replies of any bytes and length, whole and in pieces as they may
// arrive, through the plain rule and through the exchange of each kind of
// server (Http or Socks, with or without a login), and probe hosts as a
// hand-edited config.ini may give them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "manager/testing/probe_exchange.h"
#include "manager/testing/probe_rules.h"

// The size of the piece at a place: 1 to 4 bytes, as the pattern says.
static size_t PieceSize(unsigned pattern, size_t piece) { return 1 + ((pattern >> ((piece % 4) * 2)) & 3); }

// The reply in pieces: decided stays decided, with the verdict of the whole.
static void GatherInPieces(unsigned pattern, const uint8_t* reply, size_t length) {
    GatheredReply gathered = {};
    ProbeOutcome decided = ProbeUndecided;
    for (size_t at = 0, piece = 0; at < length; ++piece) {
        size_t step = PieceSize(pattern, piece);
        if (step > length - at) step = length - at;
        GatherReply(&gathered, reply + at, step);
        at += step;
        if (gathered.length > GatheredReplyBytes) __builtin_trap();
        ProbeOutcome now = JudgeReplySoFar(gathered.bytes, gathered.length);
        if (now == ProbeLoginRefused) __builtin_trap();
        if (decided != ProbeUndecided && now != decided) __builtin_trap();
        decided = now;
    }
    int wholeReply = IsAliveReply(reply, length);
    if (decided != ProbeUndecided && decided != (wholeReply ? ProbeAlive : ProbeDead)) __builtin_trap();
    if (FinalVerdict(gathered) != wholeReply) __builtin_trap();
    if (length >= JudgedReplyBytes && decided == ProbeUndecided) __builtin_trap();
}

struct Exchanged {
    ProbeOutcome decided;
    ProbeOutcome final;
    std::string sent;
};

static Exchanged Exchange(ServerType type, const ServerLogin& login, unsigned pattern, const uint8_t* reply,
                          size_t length) {
    ProbeExchange exchange = MakeExchange(type, login, HttpProbeRequest(DefaultProbeHost));
    Exchanged result = {ProbeUndecided, ProbeUndecided, ""};
    for (size_t at = 0, piece = 0; at < length; ++piece) {
        size_t step = pattern == 0 ? length : PieceSize(pattern, piece);
        if (step > length - at) step = length - at;
        ProbeOutcome now = FeedExchange(&exchange, reply + at, step, &result.sent);
        at += step;
        if (exchange.reply.length > GatheredReplyBytes) __builtin_trap();
        if (result.decided != ProbeUndecided && now != result.decided) __builtin_trap();
        result.decided = now;
    }
    result.final = FinalOutcome(exchange);
    if (result.final == ProbeUndecided) __builtin_trap();
    if (result.decided != ProbeUndecided && result.final != result.decided) __builtin_trap();
    if (!ExchangeHeardFrom(exchange) && length > 0) __builtin_trap();
    return result;
}

// Each kind of server: the pieces decide as the whole reply does, only a
// Socks server with a login is sent anything more (its login request, at
// most once), and only a server with a login is ever LoginRefused. Without
// a login the exchange is the plain rule.
static void ExchangeInPieces(unsigned pattern, const uint8_t* reply, size_t length) {
    const ServerLogin none, login = {"user", "pass:word"};
    for (ServerType type : {Http, Socks}) {
        for (const ServerLogin* with : {&none, &login}) {
            Exchanged whole = Exchange(type, *with, 0, reply, length);
            Exchanged pieces = Exchange(type, *with, pattern | 1, reply, length);
            if (whole.decided != pieces.decided || whole.final != pieces.final || whole.sent != pieces.sent)
                __builtin_trap();
            bool socksLogin = type == Socks && HasLogin(*with);
            if (!whole.sent.empty() && (!socksLogin || whole.sent != SocksLoginRequest(*with))) __builtin_trap();
            if (!HasLogin(*with)) {
                if (whole.final == ProbeLoginRefused) __builtin_trap();
                if (whole.final != (IsAliveReply(reply, length) ? ProbeAlive : ProbeDead)) __builtin_trap();
                if (whole.decided != JudgeReplySoFar(reply, length < GatheredReplyBytes ? length : GatheredReplyBytes))
                    __builtin_trap();
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int alive = IsAliveReply(data, size);
    // Only the first ten bytes count: more bytes after them change nothing.
    if (size > JudgedReplyBytes && alive != IsAliveReply(data, JudgedReplyBytes)) __builtin_trap();
    if (size > 0 && data[0] == 0x05 && !alive) __builtin_trap();
    if (size > 0) {
        GatherInPieces(data[0], data + 1, size - 1);
        ExchangeInPieces(data[0], data + 1, size - 1);
    }

    std::string text((const char*)data, size);  // stops at the first NUL as C texts do
    std::string host = ProbeHostSetting(text.c_str());
    std::string request = HttpProbeRequest(host.c_str());
    if (request.find('\r') != std::string::npos) __builtin_trap();
    size_t lines = 0;
    for (char c : request) lines += c == '\n';
    if (lines != 4) __builtin_trap();
    // A login's header line keeps the request's form: one more line, the
    // empty one last.
    std::string withLogin = HttpLoginRequest(request, ServerLogin{text, text});
    size_t loginLines = 0;
    for (char c : withLogin) loginLines += c == '\n';
    if (loginLines != 5 || withLogin.compare(withLogin.size() - 2, 2, "\n\n") != 0) __builtin_trap();
    return 0;
}
