#include "probe_exchange.h"

#include "../../shared/address_text.h"
#include "../../shared/proxy_login.h"
#include "../../shared/socks_codes.h"

// The status lines a proxy that turns a login down answers with: 407, or
// 401 as some send for a login they were given and refuse (tinyproxy does).
static const char* const LoginRefusedStatusLines[] = {"HTTP/1.1 407", "HTTP/1.0 407", "HTTP/1.1 401",
                                                      "HTTP/1.0 401"};
std::string HttpLoginRequest(const std::string& request, const ServerLogin& login) {
    bool crlfEnds = request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0;
    const std::string lineEnd = crlfEnds ? "\r\n" : "\n";
    // The header goes before the empty line, the request's last line end.
    size_t at = request.size() >= lineEnd.size() ? request.size() - lineEnd.size() : 0;
    std::string header = BasicLoginHeader(login.userName, login.password) + lineEnd;
    return request.substr(0, at) + header + request.substr(at);
}

std::string SocksLoginRequest(const ServerLogin& login) { return SocksLoginBytes(login.userName, login.password); }

ProbeExchange MakeExchange(ServerType type, const ServerLogin& login, const std::string& request) {
    ProbeExchange exchange;
    exchange.type = type;
    exchange.withLogin = HasLogin(login);
    if (type == Socks) {
        const unsigned char* greeting = exchange.withLogin ? SocksLoginGreeting : SocksGreeting;
        size_t size = exchange.withLogin ? SocksLoginGreetingSize : SocksGreetingSize;
        exchange.first.assign((const char*)greeting, size);
        if (exchange.withLogin) exchange.loginRequest = SocksLoginRequest(login);
    } else {
        exchange.first = exchange.withLogin ? HttpLoginRequest(request, login) : request;
    }
    return exchange;
}

// 1 when the bytes could begin the status line (letter case ignored), all
// of it once as long.
static int BeginsLine(const GatheredReply& reply, const char* line) {
    for (size_t i = 0; i < reply.length && line[i] != '\0'; ++i) {
        if (LowerAscii((char)reply.bytes[i]) != LowerAscii(line[i])) return 0;
    }
    return 1;
}

// An Http reply to a request with a login: a 407 or 401 status line is
// LoginRefused once its code has come.
static ProbeOutcome JudgeHttpLogin(const GatheredReply& reply) {
    ProbeOutcome rule = JudgeReplySoFar(reply.bytes, reply.length);
    if (rule != ProbeDead) return rule;
    for (const char* line : LoginRefusedStatusLines) {
        if (!BeginsLine(reply, line)) continue;
        return reply.length >= GatheredReplyBytes ? ProbeLoginRefused : ProbeUndecided;
    }
    return ProbeDead;
}

// The method a SOCKS 5 server picked from the greeting with a login.
static ProbeOutcome JudgeSocksMethod(ProbeExchange* exchange, std::string* send) {
    const GatheredReply& reply = exchange->reply;
    if (reply.length == 0 || reply.bytes[0] != Socks5Version) return JudgeReplySoFar(reply.bytes, reply.length);
    if (reply.length < SocksShortReply) return ProbeUndecided;
    switch (reply.bytes[1]) {
    case SocksNoAuthentication: return ProbeAlive;
    case SocksNoMethod: return ProbeLoginRefused;
    case SocksUserPassword:
        send->append(exchange->loginRequest);
        exchange->step = AwaitingLoginReply;
        exchange->reply = GatheredReply{};
        return ProbeUndecided;
    // A method not offered: a SOCKS 5 server all the same, Alive by the rule.
    default: return ProbeAlive;
    }
}

static ProbeOutcome JudgeStep(ProbeExchange* exchange, std::string* send) {
    const GatheredReply& reply = exchange->reply;
    if (!exchange->withLogin) return JudgeReplySoFar(reply.bytes, reply.length);
    if (exchange->step == AwaitingLoginReply) {
        if (reply.length < SocksShortReply) return ProbeUndecided;
        return reply.bytes[1] == SocksLoginAccepted ? ProbeAlive : ProbeLoginRefused;
    }
    if (exchange->type == Socks) return JudgeSocksMethod(exchange, send);
    return JudgeHttpLogin(reply);
}

ProbeOutcome FeedExchange(ProbeExchange* exchange, const unsigned char* bytes, size_t length, std::string* send) {
    // A byte at a time: a reply that ends inside a piece leaves the rest of
    // the piece to the next reply. Every rule decides within its first
    // GatheredReplyBytes.
    for (size_t i = 0; i < length && exchange->outcome == ProbeUndecided; ++i) {
        GatherReply(&exchange->reply, bytes + i, 1);
        exchange->outcome = JudgeStep(exchange, send);
    }
    return exchange->outcome;
}

ProbeOutcome FinalOutcome(const ProbeExchange& exchange) {
    if (exchange.outcome != ProbeUndecided) return exchange.outcome;
    // Asked for the login, the server never accepted it.
    if (exchange.step == AwaitingLoginReply) return ProbeLoginRefused;
    return FinalVerdict(exchange.reply) ? ProbeAlive : ProbeDead;
}

int ExchangeHeardFrom(const ProbeExchange& exchange) {
    return exchange.step != AwaitingReply || exchange.reply.length > 0;
}

ProbeOutcome FeedTimedExchange(ProbeExchange* exchange, const unsigned char* bytes, size_t length, uint32_t tick,
                               uint32_t* replyTick, std::string* send) {
    ExchangeStep step = exchange->step;
    int awaitedFirst = exchange->reply.length == 0;
    ProbeOutcome outcome = FeedExchange(exchange, bytes, length, send);
    if (length > 0 && (awaitedFirst || (exchange->step != step && exchange->reply.length > 0))) *replyTick = tick;
    return outcome;
}
